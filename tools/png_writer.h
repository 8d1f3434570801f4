// Writing screenshots as PNG files with libpng.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace trace {

/// Writes width x height pixels given as 0xAARRGGBB, row by row from the top, as an 8-bit RGB
/// PNG: the alpha byte is dropped, since a screenshot is what the screen shows, opaque.
///
/// The image goes to a new file beside the target (a hidden `.NAME.XXXXXX`, NAME shortened
/// where the whole would be too long a name), is flushed to the disk, and only then is renamed
/// over the target: the target is either left as it was or replaced by a complete image, never
/// truncated. The new file is removed on every failure, and on SIGINT, SIGTERM, SIGHUP and
/// SIGXFSZ (unless the program ignores or handles them), which then end the program as they
/// would have. The image keeps the permissions of the file it replaces; a new one gets
/// 0666 less the umask. A target that exists but is not a regular file (a device, a FIFO, a
/// directory, a symbolic link) is refused and left alone.
/// False with a one-line reason in `error` when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, std::span<const uint32_t> argb,
              std::string* error);

/// Whether a shot could be written to `path` at all, checked before any frame is run: the
/// target, if it exists, is a regular file that may be replaced (not immutable, append-only, a
/// mount point, or another user's in a sticky folder), and the temporary file can be made in
/// its folder, which is made and removed again. False with a one-line reason in `error`
/// otherwise.
bool CanWritePngAt(const std::string& path, std::string* error);

/// The path as it appears in an error line: in single quotes, with control characters,
/// backslashes and quotes escaped, so that any path stays on one line.
std::string QuotedPath(std::string_view path);

}  // namespace trace
