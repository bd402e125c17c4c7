// The retouch choices that the batch window and its preview window both offer, each made by its window in
// its own layout: the skin size, the light, the skin type, and the size, smoothness and sharpness sliders
// with the boxes that show their values.
#pragma once

#include <functional>

class QCheckBox;
class QRadioButton;
class QSlider;
class QToolButton;
class QWidget;
class TNumEdit;
struct TGeneralParam;

struct TRetouchControls {
    QToolButton *FineSkin, *MediumSkin;
    QRadioButton *SoftLight, *NormalLight, *HardLight;
    QRadioButton *Natural, *Smooth, *Texture;
    QSlider *SkinMultiplier, *Smoothness, *Sharpness;
    TNumEdit *SkinMultiplierBox, *SmoothnessBox, *SharpnessBox;
    QCheckBox* UseSharpness;

    // Runs the controls as commands of Window. A finished choice (a click, a slider let go, a box left)
    // is the command Choice and ends in Changed; the boxes follow their sliders quietly, and a box left
    // shows what its slider took. Switching the sharpness calls EnableSharpness before Changed.
    void Connect(QWidget* Window, const char* Choice, const std::function<void()>& Changed,
                 const std::function<void()>& EnableSharpness) const;
    // The retouch fields of Params (not whether to retouch at all).
    void Read(TGeneralParam& Params) const;
    void Show(const TGeneralParam& Params) const;
};
