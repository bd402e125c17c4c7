// The bearded man's moustache and chin beard as marked on face_swapped.jpg as installed: the portrait
// table measures the selection on them, and the face tests paint them white as an old man's are.
#pragma once

#include <QPointF>

#include <vector>

namespace testsupport
{

// The moustache down to the lip's line.
inline const std::vector<QPointF>& MarkedMoustache()
{
    static const std::vector<QPointF> outline{{121, 158}, {126, 155}, {135, 154}, {145, 155},   {155, 156},
                                              {165, 157}, {175, 158}, {185, 160}, {192, 163},   {197, 167},
                                              {197, 171}, {190, 169}, {175, 167}, {160, 166.5}, {145, 166.5},
                                              {133, 167}, {127, 170}, {122, 166}};
    return outline;
}

// The chin beard with its arms up to the mouth's corners, to the beard's edge.
inline const std::vector<QPointF>& MarkedChinBeard()
{
    static const std::vector<QPointF> outline{{123, 170}, {128, 175}, {150, 180}, {170, 181}, {195, 172},
                                              {197, 176}, {196, 185}, {191, 194}, {186, 200}, {180, 205},
                                              {171, 208}, {160, 211}, {148, 211}, {139, 208}, {133, 204},
                                              {128, 196}, {125, 186}, {123, 178}};
    return outline;
}

} // namespace testsupport
