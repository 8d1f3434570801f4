// A library for LD_PRELOAD that makes one named call fail, so that the real programs meet the
// failures a full disk, a closed reader, a refusing file system or a failing renderer give:
//
//   POLYGLOW_FAULT        the call: write, fsync, fchmod, SDL_CreateTexture, SDL_RenderGeometry,
//                         SDL_RenderReadPixels or TTF_OpenFontRW
//   POLYGLOW_FAULT_FD     for write: only calls on this descriptor count (default: any)
//   POLYGLOW_FAULT_SKIP   calls that go through before the first failure (default 0)
//   POLYGLOW_FAULT_TIMES  failures, after which the calls go through again (default: all)
//   POLYGLOW_FAULT_ERRNO  the errno of a failing system call (default EIO)
//   POLYGLOW_FAULT_STALL  1: instead of failing, the call waits until a signal comes, then goes
//                         through; for catching a program in the middle of the call
//
// The SDL calls fail as SDL's own do, with the reason set by SDL_SetError. Nothing here
// allocates, so the library is as safe in a program that has run out of memory as anywhere.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static long Setting(const char* name, long fallback) {
  const char* text = getenv(name);
  return text && *text ? strtol(text, NULL, 10) : fallback;
}

// Whether this call of `call` is to fail, counting it; `fd` is -1 where no descriptor applies.
static int Fails(const char* call, int fd) {
  static atomic_long calls;
  const char* chosen = getenv("POLYGLOW_FAULT");
  if (!chosen || strcmp(chosen, call) != 0) return 0;
  const long onlyFd = Setting("POLYGLOW_FAULT_FD", -1);
  if (onlyFd >= 0 && fd != onlyFd) return 0;
  const long n = atomic_fetch_add(&calls, 1);
  const long skip = Setting("POLYGLOW_FAULT_SKIP", 0);
  const long times = Setting("POLYGLOW_FAULT_TIMES", -1);
  if (n < skip || (times >= 0 && n >= skip + times)) return 0;
  if (Setting("POLYGLOW_FAULT_STALL", 0) == 1) {
    // nanosleep ends early when a signal's handler has run; a signal that ends the program
    // ends it here.
    struct timespec forever = {3600, 0};
    nanosleep(&forever, NULL);
    return 0;
  }
  return 1;
}

static void* Next(const char* name) { return dlsym(RTLD_NEXT, name); }

static int FailWithErrno(void) {
  errno = (int)Setting("POLYGLOW_FAULT_ERRNO", EIO);
  return -1;
}

// SDL's reason, as SDL_SetError would leave it; looked up when needed, so that the library
// links against nothing of SDL's.
static void SdlError(const char* call) {
  int (*setError)(const char*, ...) =
      (int (*)(const char*, ...))dlsym(RTLD_DEFAULT, "SDL_SetError");
  if (setError) setError("%s failed (injected)", call);
}

ssize_t write(int fd, const void* data, size_t size) {
  if (Fails("write", fd)) return FailWithErrno();
  ssize_t (*real)(int, const void*, size_t) = (ssize_t(*)(int, const void*, size_t))Next("write");
  return real(fd, data, size);
}

int fsync(int fd) {
  if (Fails("fsync", fd)) return FailWithErrno();
  int (*real)(int) = (int (*)(int))Next("fsync");
  return real(fd);
}

int fchmod(int fd, mode_t mode) {
  if (Fails("fchmod", fd)) return FailWithErrno();
  int (*real)(int, mode_t) = (int (*)(int, mode_t))Next("fchmod");
  return real(fd, mode);
}

// The SDL and SDL_ttf calls, with their handles and structures as plain pointers: only the
// pointer is passed on.
void* SDL_CreateTexture(void* renderer, unsigned format, int access, int w, int h) {
  if (Fails("SDL_CreateTexture", -1)) {
    SdlError("SDL_CreateTexture");
    return NULL;
  }
  void* (*real)(void*, unsigned, int, int, int) =
      (void* (*)(void*, unsigned, int, int, int))Next("SDL_CreateTexture");
  return real(renderer, format, access, w, h);
}

int SDL_RenderGeometry(void* renderer, void* texture, const void* vertices, int count,
                       const int* indices, int indexCount) {
  if (Fails("SDL_RenderGeometry", -1)) {
    SdlError("SDL_RenderGeometry");
    return -1;
  }
  int (*real)(void*, void*, const void*, int, const int*, int) =
      (int (*)(void*, void*, const void*, int, const int*, int))Next("SDL_RenderGeometry");
  return real(renderer, texture, vertices, count, indices, indexCount);
}

int SDL_RenderReadPixels(void* renderer, const void* rect, unsigned format, void* pixels,
                         int pitch) {
  if (Fails("SDL_RenderReadPixels", -1)) {
    SdlError("SDL_RenderReadPixels");
    return -1;
  }
  int (*real)(void*, const void*, unsigned, void*, int) =
      (int (*)(void*, const void*, unsigned, void*, int))Next("SDL_RenderReadPixels");
  return real(renderer, rect, format, pixels, pitch);
}

void* TTF_OpenFontRW(void* stream, int freeStream, int size) {
  if (Fails("TTF_OpenFontRW", -1)) {
    // The real call closes a stream it was given to close, opened or not.
    int (*closeStream)(void*) = (int (*)(void*))dlsym(RTLD_DEFAULT, "SDL_RWclose");
    if (freeStream && stream && closeStream) closeStream(stream);
    SdlError("TTF_OpenFontRW");
    return NULL;
  }
  void* (*real)(void*, int, int) = (void* (*)(void*, int, int))Next("TTF_OpenFontRW");
  return real(stream, freeStream, size);
}
