/*
 * Turns the recorded arguments of a run into its shard, two comparison keys and the arguments of
 * the whole run. read_shard_run() takes a command line or hands a Python call to
 * read_python_call(); both leave the free options out of the keys but keep them, except the shard,
 * in `whole_run_arguments`. label_lock_owner() builds on the options key, and run_fingerprint()
 * shortens a key to 16 hex digits. Key parts are set off by NUL bytes, so keys must be handled
 * with their length, not as C strings.
 */
#include "merge/shard_run.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "base/error.h"
#include "check/finding.h"
#include "options/option_table.h"

namespace quillbox {
namespace {

// Left out of the keys. As "shard" is among them, 1/4 and 1/5 give equal keys, and a caller that
// cares about N compares it as well.
constexpr const char* kFreeOptions[] = {"jobs",     "memory",       "report",
                                        "progress", "no-progress",  "html",
                                        "shard",    "shard-trailer"};

bool is_free(const OptionSpec& option) {
  return std::any_of(std::begin(kFreeOptions), std::end(kFreeOptions),
                     [&](const char* name) {
                       return std::string_view(name) == option.long_name;
                     });
}

const OptionSpec* long_option(std::string_view name) {
  for (const OptionSpec& option : option_table()) {
    if (name == option.long_name) return &option;
  }
  return nullptr;
}

const OptionSpec* short_option(char letter) {
  for (const OptionSpec& option : option_table()) {
    if (option.short_name != '\0' && option.short_name == letter) {
      return &option;
    }
  }
  return nullptr;
}

Shard shard_value(std::string_view text) {
  const std::optional<Shard> shard = parse_shard(text);
  if (!shard) {
    throw ArgumentError(std::string("invalid shard '") + std::string(text) +
                        "'");
  }
  return *shard;
}

// A Python call records its arguments as "DATASET" then "keyword=value",
// and always "labels=", "draw_other=" and "export_empty=" first.
bool recorded_by_python(std::span<const std::string> arguments) {
  return arguments.size() >= 4 && arguments[1].starts_with("labels=") &&
         arguments[2].starts_with("draw_other=") &&
         arguments[3].starts_with("export_empty=");
}

// "(2, 16)" as Python's repr writes the pair.
Shard python_shard(std::string_view text) {
  unsigned long long k = 0, n = 0;
  int used = 0;
  const std::string copy(text);
  // %n is reached only after the closing parenthesis matched. "(2, 16" reads two numbers but
  // leaves `used` at 0, and "(2, 16)x" gives 7 for 8 characters; both are refused.
  if (std::sscanf(copy.c_str(), "(%llu, %llu)%n", &k, &n, &used) != 2 ||
      used != static_cast<int>(copy.size())) {
    throw ArgumentError("invalid shard '" + copy + "'");
  }
  // Going through "K/N" applies the same limits as on the command line, so "(4, 3)" is refused
  // like "4/3".
  return shard_value(std::to_string(k) + "/" + std::to_string(n));
}

ShardRun read_python_call(std::span<const std::string> arguments) {
  ShardRun run;
  run.run_key = arguments[0];
  run.whole_run_arguments.push_back(arguments[0]);
  for (const std::string& argument : arguments.subspan(1)) {
    const std::string keyword = argument.substr(0, argument.find('='));
    const OptionSpec* option = option_with_keyword(keyword);
    if (keyword == "shard") {
      run.shard = python_shard(argument.substr(keyword.size() + 1));
      continue;
    }
    run.whole_run_arguments.push_back(argument);
    // A keyword without an option, where the lookup gives null, counts in the keys. Unlike the
    // command line's, these keys follow the order in which the arguments were recorded.
    if (option != nullptr && is_free(*option)) continue;
    run.run_key += '\0' + argument;
    run.options_key += '\0' + argument;
  }
  return run;
}

}  // namespace

std::span<const char* const> shard_free_options() { return kFreeOptions; }

ShardRun read_shard_run(std::span<const std::string> arguments) {
  if (recorded_by_python(arguments)) return read_python_call(arguments);
  ShardRun run;
  // The last value of each option counts, as on the command line; the
  // table's order makes the key independent of the order given.
  std::map<const OptionSpec*, std::string> given;
  size_t k = 0;
  for (; k < arguments.size(); ++k) {
    const std::string& word = arguments[k];
    if (word == "--") {
      // Kept for the whole run, where a dataset beginning with "-" would otherwise be read as an
      // option. It does not enter the keys, so runs with and without it match.
      run.whole_run_arguments.push_back(word);
      ++k;
      break;
    }
    // A lone "-", an empty word or one without a dash is the first positional argument. Words
    // after it are not read as options, even "--shard".
    if (word.size() < 2 || word[0] != '-') break;
    const OptionSpec* option = nullptr;
    std::optional<std::string> value;
    bool joined = false;
    if (word.starts_with("--")) {
      const size_t equals = word.find('=');
      // For "--every=2", `equals` is 7 and the name is the 5 characters after the dashes. Without
      // "=", npos - 2 is still far beyond the end, and substr() stops there.
      option = long_option(std::string_view(word).substr(2, equals - 2));
      if (equals != std::string::npos) value = word.substr(equals + 1);
      joined = value.has_value();
    } else {
      option = short_option(word[1]);
      if (word.size() > 2) value = word.substr(2);
      joined = value.has_value();
    }
    if (option == nullptr) {
      throw ArgumentError("unknown option '" + word + "'");
    }
    if (option->value_name != nullptr && !value) {
      if (k + 1 == arguments.size()) {
        throw ArgumentError("missing value for '" + word + "'");
      }
      value = arguments[++k];
    }
    if (std::string_view(option->long_name) == "shard") {
      run.shard = shard_value(*value);
    } else {
      run.whole_run_arguments.push_back(word);
      // A joined value is already part of `word`. Adding it again would turn "-j4" into "-j4" and
      // "4", and the "4" would then be read as the dataset.
      if (option->value_name != nullptr && !joined) {
        run.whole_run_arguments.push_back(*value);
      }
    }
    // A repeated option overwrites its earlier value. The key is the option's address, so
    // option_table() must give the same objects in each call.
    given[option] = value.value_or("");
  }
  for (const OptionSpec& option : option_table()) {
    const auto found = given.find(&option);
    if (found == given.end() || is_free(option)) continue;
    run.run_key +=
        std::string("--") + std::string(option.long_name) + "=" + found->second;
    run.run_key += '\0';
  }
  run.options_key = run.run_key;
  // The options key was copied just before, so the two differ in the dataset alone. "--every 2 voc
  // dog" gives "--every=2", NUL, NUL, "voc", NUL, "dog" as run key, and the same without NUL and
  // "voc" as options key.
  for (const size_t dataset = k; k < arguments.size(); ++k) {
    run.run_key += '\0' + arguments[k];
    if (k != dataset) run.options_key += '\0' + arguments[k];
    run.whole_run_arguments.push_back(arguments[k]);
  }
  return run;
}

LockOwner label_lock_owner(std::span<const std::string> arguments) {
  std::string shown;
  for (const std::string& argument : arguments) {
    if (!shown.empty()) shown += ' ';
    // An empty argument is shown as '', so it stays visible and the next one still gets its space.
    const bool plain = !argument.empty() &&
                       argument.find_first_of(" \t'\"\\") == std::string::npos;
    if (!plain) shown += '\'';
    shown += one_line(argument);
    if (!plain) shown += '\'';
  }
  return LockOwner{read_shard_run(arguments).options_key, shown};
}

std::string run_fingerprint(std::string_view run_key) {
  // FNV-1a, 64 bits: a name for the key, not a defence against forgery.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : run_key) {
    // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which would
    // change the hash between platforms. The unsigned product wraps at 64 bits, as the hash
    // requires.
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  }
  char text[17];
  // Leading zeros are kept because parse_shard_trailer() takes exactly 16 digits; the 17th byte is
  // for the NUL.
  std::snprintf(text, sizeof text, "%016llx",
                static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace quillbox
