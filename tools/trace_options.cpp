/*
 * Turns the argument list into an Options, one option at a time. The loop draws each name from a
 * reader, and ParseOption takes that option's value from the same reader, so the two must stay in
 * step. The rule joining --shot and --frames waits until the loop ends, so their order doesn't
 * matter.
 */
#include "tools/trace_options.h"

#include <string_view>

#include "app/command_line.h"

namespace trace {

namespace {

bool ParseOption(std::string_view option, command_line::Options& args, Options* options,
                 std::string* error) {
  // Parsing goes on after --help, so a bad argument later still fails.
  if (option == "--help") {
    options->help = true;
    return args.NoValue(error);
  }
  // Names are checked before a value is fetched, so an unknown option is reported as unknown.
  if (option != "--frames" && option != "--pointer" && option != "--shot" && option != "--shapes" &&
      option != "--threads") {
    *error = "unknown argument '" + std::string(option) + "'";
    return false;
  }
  std::string_view value;
  if (!args.Value(&value, error)) return false;
  if (option == "--frames") {
    if (!command_line::ParseWhole(value, &options->frames) || options->frames < 0) {
      *error = "--frames needs a whole number of at least 0, not '" + std::string(value) + "'";
      return false;
    }
  } else if (option == "--pointer") {
    const size_t comma = value.find(',');
    // Tested first because npos + 1 wraps to 0: a lone "5" would otherwise serve as both X and Y.
    if (comma == std::string_view::npos ||
        !command_line::ParseWhole(value.substr(0, comma), &options->pointerX) ||
        !command_line::ParseWhole(value.substr(comma + 1), &options->pointerY)) {
      *error = "--pointer needs X,Y in whole pixels, not '" + std::string(value) + "'";
      return false;
    }
  } else if (option == "--shapes") {
    return command_line::ParseCount(option, value, 1, demo::MAX_CROWD_SIZE, &options->shapes,
                                    error);
  } else if (option == "--threads") {
    return command_line::ParseCount(option, value, 1, demo::MAX_THREADS, &options->threads, error);
  } else {
    // An empty shot means none was asked for, so an empty name would be silently ignored.
    if (value.empty()) {
      *error = "--shot needs a file name";
      return false;
    }
    options->shot = value;
  }
  return true;
}

}  // namespace

bool ParseOptions(std::span<const char* const> args, Options* options, std::string* error) {
  *options = Options();
  command_line::Options reader(args);
  std::string_view option;
  while (reader.Next(&option)) {
    if (!ParseOption(option, reader, options, error)) return false;
  }
  // The shot shows a frame as the demo draws it; the start-up state has never been drawn.
  if (!options->shot.empty() && options->frames == 0) {
    *error = "--shot needs at least one frame";
    return false;
  }
  return true;
}

}  // namespace trace
