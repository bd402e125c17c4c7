// The AddressSanitizer runtime's options, built into every program of the sanitizer build.
// The leak check at exit walks each thread's dynamic TLS blocks as the runtime recorded them; with
// this system's C library those records can hold a stale block (left by a library that was loaded and
// unloaded), and the check then crashes in its own thread after every test has passed. Not tracking
// those blocks keeps the check on the heap, where our leaks would be.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
