// The widest vector instructions the plane loops use: the processor's own, unless lowered so that
// the tests can compare the narrower paths with the wider ones on one machine.
#pragma once

enum class TVectorLevel { Scalar, Avx2, Avx512 };

// The processor's level, or the limit set below if that is lower.
TVectorLevel VectorLevel();
// Lowers (or restores) the level used from now on; for tests.
void LimitVectorLevel(TVectorLevel Limit);
