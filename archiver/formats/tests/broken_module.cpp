// A module that fails in one way, chosen by its BROKEN_* definition: no Open, a Prepare that
// refuses, an Open that crashes, an Open that never returns. Each claims ".tar" so that it is
// asked before the real module.
#include "archiver/formats/kelpak_format.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int Prepare(const KelpakCallbacks*, KelpakFormatInfo* info)
{
#ifdef BROKEN_failing_prepare
    (void)info;
    return 0;
#else
    std::strncpy(info->extensions, "tar", sizeof info->extensions);
    info->signatures[0] = KELPAK_SIG_END;
    return 1;
#endif
}

#ifndef BROKEN_no_open
EXPORT int Open(const char*, const unsigned char*, size_t)
{
#if defined(BROKEN_crashing_open)
    std::abort();
#elif defined(BROKEN_hanging_open)
    for (;;)
        ::pause();
#else
    return 0;
#endif
}
#endif
