// The ThreadSanitizer runtime's options, built into every program of the thread-checking build.
// Libraries not built for the sanitizer (Qt, OpenCV, TBB, GDAL) synchronise in ways it cannot see,
// so their own accesses are left out; a race between our own threads on our own data still shows,
// where leaving those libraries out by name would hide it whenever its stack passed through them.
extern "C" const char* __tsan_default_options()
{
    return "halt_on_error=1:ignore_noninstrumented_modules=1:suppressions=" VISTREL_TSAN_SUPPRESSIONS;
}
