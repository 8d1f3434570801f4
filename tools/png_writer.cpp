#include "tools/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace trace {

namespace {

// libpng reports errors by longjmp; the message is kept here so that it can be returned as
// the one-line reason.
struct WriteState {
  int fd = -1;
  char message[256] = "";
};

void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// libpng's own file output reports every failed write as "Write Error"; writing here keeps the
// system's reason ("No space left on device") as the message.
void WriteToFile(png_structp png, png_bytep data, png_size_t size) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  while (size > 0) {
    const ssize_t written = ::write(state->fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) png_error(png, written < 0 ? std::strerror(errno) : "nothing was written");
    data += written;
    size -= static_cast<png_size_t>(written);
  }
}

void FlushNothing(png_structp) {}

// The whole image through libpng into `fd`. Only plain values live here: libpng leaves by
// longjmp, which skips destructors.
bool Encode(int fd, int width, int height, png_bytepp rows, WriteState* state) {
  state->fd = fd;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // volatile: it is read after libpng may have jumped back to the setjmp below.
  volatile bool written = false;
  if (png && info) {
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_set_write_fn(png, state, WriteToFile, FlushNothing);
      png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                   PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, info);
      png_write_image(png, rows);
      png_write_end(png, nullptr);
      written = true;
    }
  } else {
    std::snprintf(state->message, sizeof state->message, "out of memory");
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return written;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// Why the target may not be replaced, or empty when it may: it does not exist, or it is a
// regular file. lstat, so that a link is refused rather than followed.
std::string TargetProblem(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) return errno == ENOENT ? "" : std::strerror(errno);
  if (S_ISREG(status.st_mode)) return "";
  return std::string("it is ") + KindOf(status.st_mode) + ", not a regular file";
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// The permissions the new image gets: those of the file it replaces, or those of any new file.
mode_t ModeFor(const std::string& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return status.st_mode & 07777;
  return 0666 & ~CurrentUmask();
}

// Why an existing target could not be renamed over even though the folder takes new files, or
// empty: each of these makes rename fail, which would only show after the last frame.
std::string ReplaceProblem(const std::string& path, const struct stat& folder) {
  uid_t owner = 0;
#if defined(STATX_ATTR_MOUNT_ROOT)
  struct statx target {};
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_UID, &target) != 0) return "";
  const auto marked = [&](uint64_t attribute) {
    return (target.stx_attributes_mask & attribute) != 0 &&
           (target.stx_attributes & attribute) != 0;
  };
  if (marked(STATX_ATTR_IMMUTABLE)) return "it is marked immutable";
  if (marked(STATX_ATTR_APPEND)) return "it is marked append-only";
  if (marked(STATX_ATTR_MOUNT_ROOT)) return "it is a mount point";
  owner = target.stx_uid;
#else
  // A C library without statx (WebAssembly's) tells no file attributes; the owner it does tell.
  struct stat target {};
  if (lstat(path.c_str(), &target) != 0) return "";
  owner = target.st_uid;
#endif
  // In a sticky folder (as /tmp is) only the file's owner, the folder's, or a privileged user
  // may replace a file.
  const uid_t me = geteuid();
  if ((folder.st_mode & S_ISVTX) != 0 && me != 0 && owner != me && folder.st_uid != me)
    return "it belongs to another user, in a sticky folder";
  return "";
}

// The temporary file's name beside the target: ".NAME.XXXXXX", with NAME cut short where the
// whole would pass the folder's limit on a name, so that any target name that fits leaves
// room for it.
std::string TemporaryFor(const std::string& path) {
  const std::string folder = FolderOf(path);
  long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  constexpr size_t MARKS = sizeof ".." - 1 + sizeof "XXXXXX" - 1;
  std::string name = NameOf(path);
  const size_t room = static_cast<size_t>(limit) > MARKS ? static_cast<size_t>(limit) - MARKS : 0;
  if (name.size() > room) name.resize(room);
  return folder + "/." + name + ".XXXXXX";
}

// The one temporary file that may exist at a time, for the signal handler: a signal that ends
// the program removes it first. A plain buffer and a flag, since a handler may touch nothing
// else.
char signalledPath[PATH_MAX];
volatile sig_atomic_t signalledPathSet = 0;

// The signals that end a program by default and may come while an image is written: from a
// terminal, a kill, a closed session, and the file-size limit the write itself may pass.
constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

void RemoveAndEnd(int signal) {
  if (signalledPathSet) unlink(signalledPath);
  // SA_RESETHAND put the default action back; raised again, the signal ends the program with
  // the status it would have had, as soon as this handler returns.
  raise(signal);
}

// A new file beside the target that is removed again unless renamed over it: on every return,
// and on the ending signals the program did not ignore or handle itself.
class Temporary {
 public:
  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
    Disarm();
  }

  /// Makes the file; false with the system's reason.
  bool Make(const std::string& pattern, std::string* reason) {
    if (pattern.size() >= sizeof signalledPath) {
      *reason = std::strerror(ENAMETOOLONG);
      return false;
    }
    std::memcpy(signalledPath, pattern.c_str(), pattern.size() + 1);
    Arm();
    fd_ = mkstemp(signalledPath);
    if (fd_ < 0) {
      *reason = std::strerror(errno);
      Disarm();
      return false;
    }
    path_ = signalledPath;
    signalledPathSet = 1;
    return true;
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  /// Closes the file; false with the system's reason.
  bool Close(std::string* reason) {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) == 0) return true;
    *reason = std::strerror(errno);
    return false;
  }

  /// Puts the file in the target's place; it is then no longer removed.
  bool RenameOver(const std::string& target, std::string* reason) {
    if (rename(path_.c_str(), target.c_str()) != 0) {
      *reason = std::strerror(errno);
      return false;
    }
    signalledPathSet = 0;
    path_.clear();
    return true;
  }

 private:
  void Arm() {
    for (size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
      struct sigaction current {};
      sigaction(ENDING_SIGNALS[i], nullptr, &current);
      if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction handler {};
      handler.sa_handler = RemoveAndEnd;
      handler.sa_flags = SA_RESETHAND;
      sigemptyset(&handler.sa_mask);
      for (const int other : ENDING_SIGNALS) sigaddset(&handler.sa_mask, other);
      installed_[i] = sigaction(ENDING_SIGNALS[i], &handler, nullptr) == 0;
    }
  }

  void Disarm() {
    signalledPathSet = 0;
    for (size_t i = 0; i < std::size(ENDING_SIGNALS); ++i) {
      if (!installed_[i]) continue;
      signal(ENDING_SIGNALS[i], SIG_DFL);
      installed_[i] = false;
    }
  }

  int fd_ = -1;
  std::string path_;
  bool installed_[std::size(ENDING_SIGNALS)] = {};
};

}  // namespace

std::string QuotedPath(std::string_view path) {
  std::string quoted = "'";
  for (const char c : path) {
    const auto unit = static_cast<unsigned char>(c);
    if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (c == '\\' || c == '\'') {
      quoted += '\\';
      quoted += c;
    } else if (unit < 0x20 || unit == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", unit);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

bool CanWritePngAt(const std::string& path, std::string* error) {
  const std::string what = "cannot write " + QuotedPath(path) + ": ";
  if (const std::string problem = TargetProblem(path); !problem.empty()) {
    *error = what + problem;
    return false;
  }
  const std::string folder = FolderOf(path);
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) {
    *error = what + "the folder " + QuotedPath(folder) + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    *error = what + QuotedPath(folder) + " is not a folder";
    return false;
  }
  if (const std::string problem = ReplaceProblem(path, status); !problem.empty()) {
    *error = what + problem;
    return false;
  }
  // Only making the file answers every case (a name one byte too long for its temporary, a
  // read-only file system, a folder removed from under a relative path, rules of the file
  // system that no permission bit shows): the real one is made and removed again.
  Temporary trial;
  std::string reason;
  if (!trial.Make(TemporaryFor(path), &reason)) {
    *error = what + reason;
    return false;
  }
  return true;
}

bool WritePng(const std::string& path, int width, int height, std::span<const uint32_t> argb,
              std::string* error) {
  const std::string what = "cannot write " + QuotedPath(path) + ": ";
  if (width <= 0 || height <= 0 ||
      argb.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    *error = what + "no pixels of " + std::to_string(width) + " x " + std::to_string(height);
    return false;
  }
  if (const std::string problem = TargetProblem(path); !problem.empty()) {
    *error = what + problem;
    return false;
  }
  std::vector<png_byte> rgb(argb.size() * 3);
  for (size_t i = 0; i < argb.size(); ++i) {
    rgb[i * 3 + 0] = static_cast<png_byte>(argb[i] >> 16);
    rgb[i * 3 + 1] = static_cast<png_byte>(argb[i] >> 8);
    rgb[i * 3 + 2] = static_cast<png_byte>(argb[i]);
  }
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (size_t r = 0; r < rows.size(); ++r)
    rows[r] = rgb.data() + r * static_cast<size_t>(width) * 3;

  // The new image goes beside the target, so that the rename below stays in one file system.
  const mode_t mode = ModeFor(path);
  Temporary temporary;
  std::string reason;
  if (!temporary.Make(TemporaryFor(path), &reason)) {
    *error = what + reason;
    return false;
  }
  // mkstemp makes the file private; the image gets the permissions the target had, or those
  // of any new file.
  WriteState state;
  if (fchmod(temporary.fd(), mode) != 0) {
    reason = std::strerror(errno);
  } else if (!Encode(temporary.fd(), width, height, rows.data(), &state)) {
    reason = state.message;
  } else if (fsync(temporary.fd()) != 0) {
    reason = std::strerror(errno);
  }
  if (std::string closing; !temporary.Close(&closing) && reason.empty()) reason = closing;
  // Checked again: something else may have appeared under the name while the image was written.
  if (reason.empty()) reason = TargetProblem(path);
  if (reason.empty()) temporary.RenameOver(path, &reason);
  if (!reason.empty()) {
    *error = what + reason;
    return false;
  }
  return true;
}

}  // namespace trace
