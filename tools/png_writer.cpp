#include "tools/png_writer.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    *error = what + "the folder " + QuotedPath(folder) + ": " + std::strerror(errno);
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
  std::string temporary = FolderOf(path) + "/." + NameOf(path) + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    *error = what + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; a screenshot gets the permissions of any new file.
  fchmod(fd, 0666 & ~CurrentUmask());
  WriteState state;
  std::string reason;
  if (!Encode(fd, width, height, rows.data(), &state)) {
    reason = state.message;
  } else if (fsync(fd) != 0) {
    reason = std::strerror(errno);
  }
  if (close(fd) != 0 && reason.empty()) reason = std::strerror(errno);
  // Checked again: something else may have appeared under the name while the image was written.
  if (reason.empty()) reason = TargetProblem(path);
  if (reason.empty() && rename(temporary.c_str(), path.c_str()) != 0) reason = std::strerror(errno);
  if (!reason.empty()) {
    unlink(temporary.c_str());
    *error = what + reason;
    return false;
  }
  return true;
}

}  // namespace trace
