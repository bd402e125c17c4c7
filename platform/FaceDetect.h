// The face detector: frontal faces in a 24-bit blue-green-red buffer, found with a Haar cascade file.
#pragma once

#include "image/types.h"

#include <functional>
#include <string>

// Finds the frontal faces of a Width x Height buffer of 3 bytes per pixel (blue, green, red; top row
// first; rows back to back), with the Haar cascade at CascadePath checked and completed by the cascades of
// local binary patterns in the same folder where they are installed. Writes four integers per face (left,
// right, top, bottom; right and bottom exclusive) for as many faces as Capacity integers hold, and returns
// the full count even when the array is too small. Returns -1 when the cascade cannot be loaded or the
// arguments are unusable; FaceDetectError() then says why. A repeated call on the same image gives the same
// answer.
int32_t detectface(int32_t Width, int32_t Height, int32_t BitsPerPixel, const Byte* Buffer,
                   const char* CascadePath, int32_t* Faces, int32_t Capacity);

// Why the last call on this thread failed; empty after a successful call.
std::string FaceDetectError();

// The detector the engine calls; tests put a fake one in its place. An empty function restores the real one.
using TFaceDetectFunction =
    std::function<int32_t(int32_t Width, int32_t Height, int32_t BitsPerPixel, const Byte* Buffer,
                          const char* CascadePath, int32_t* Faces, int32_t Capacity)>;
void SetFaceDetector(TFaceDetectFunction Detector);

// The cascade the program reads: HaarCascade/ beside the executable, the checking cascades beside it.
std::string ProgramCascadePath();
// Reads the cascades a detection with Cascade reads and keeps them, so that the first detection does not
// wait for them; safe beside a detection. A file that cannot be read is left for the detection to report.
void PrepareFaceDetector(const std::string& Cascade = ProgramCascadePath());
// Why the detector in use cannot run on Cascade (a file missing or damaged), found by running it
// once on a small blank picture; empty when it runs.
std::string FaceDetectorProblem(const std::string& Cascade = ProgramCascadePath());
int32_t CallFaceDetector(int32_t Width, int32_t Height, int32_t BitsPerPixel, const Byte* Buffer,
                         const char* CascadePath, int32_t* Faces, int32_t Capacity);
