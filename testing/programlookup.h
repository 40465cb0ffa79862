// Looking up the outside programs the tests and benchmarks run (sox, python3, xdotool...): where a
// program is, which Debian package of scripts/packages/*.txt brings it, and which programs a shell
// command line starts. testing/outsideprogram.h fails a test by these.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvtest {

// The Debian package of a program the tests run; empty for one this table does not know (those of
// the essential packages: sh, coreutils, iconv...).
inline std::string_view PackageOfProgram(std::string_view program) {
  static constexpr std::pair<std::string_view, std::string_view> kPackages[] = {
      {"aplay", "alsa-utils"},
      {"arecord", "alsa-utils"},
      {"aseqdump", "alsa-utils"},
      {"apache2", "apache2-bin"},
      {"awk", "mawk"},
      {"compare", "imagemagick"},
      {"convert", "imagemagick"},
      {"identify", "imagemagick"},
      {"import", "imagemagick"},
      {"dbus-daemon", "dbus-daemon"},
      {"desktop-file-validate", "desktop-file-utils"},
      {"dnsmasq", "dnsmasq-base"},
      {"dovecot", "dovecot-core"},
      {"fc-match", "fontconfig"},
      {"fc-query", "fontconfig"},
      {"ffmpeg", "ffmpeg"},
      {"ffprobe", "ffmpeg"},
      {"file", "file"},
      {"fluidsynth", "fluidsynth"},
      {"jack_lsp", "jackd2"},
      {"jackd", "jackd2"},
      {"lame", "lame"},
      {"mpg123", "mpg123"},
      {"openbox", "openbox"},
      {"openssl", "openssl"},
      {"pdfinfo", "poppler-utils"},
      {"pdftoppm", "poppler-utils"},
      {"pdftotext", "poppler-utils"},
      {"python3", "python3"},
      {"qpdf", "qpdf"},
      {"rubberband-r3", "rubberband-cli"},
      {"setxkbmap", "x11-xkb-utils"},
      {"sndfile-info", "sndfile-programs"},
      {"socat", "socat"},
      {"sox", "sox"},
      {"soxi", "sox"},
      {"trayer", "trayer"},
      {"xclip", "xclip"},
      {"xdg-open", "xdg-utils"},
      {"xdotool", "xdotool"},
      {"xmllint", "libxml2-utils"},
      {"xprop", "x11-utils"},
      {"xwininfo", "x11-utils"},
      {"Xvfb", "xvfb"},
  };

  const std::string_view name = program.substr(program.find_last_of('/') + 1);
  for (const auto& [known, package] : kPackages) {
    if (known == name) return package;
  }
  return {};
}

// The path of a program on PATH that can be started, or empty.
inline std::string FindProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return {};
}

// Whether `program` (a path, or a name looked up on PATH) can be started.
inline bool CanStartProgram(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  return !FindProgramOnPath(program).empty();
}

// What a test says of a program it cannot start.
inline std::string CannotStartMessage(const std::string& program) {
  std::string message = "cannot start " + program + ": " +
                        (program.find('/') != std::string::npos ? "no such program" : "not found on PATH");
  const std::string_view package = PackageOfProgram(program);
  if (!package.empty()) message += " (install the Debian package " + std::string(package) + ")";
  return message;
}

// The programs a shell command line starts: the first word of each simple command, after
// variable assignments and after the runners `timeout`, `env`, `nice` and `exec` with their
// options. Words in quotes are not looked into (a script passed to python3 -c starts nothing
// here); a command of a shell builtin or keyword starts no program.
inline std::vector<std::string> ProgramsOfCommand(const std::string& command) {
  std::vector<std::vector<std::string>> commands(1);
  std::string word;
  bool inWord = false;
  auto endWord = [&] {
    if (inWord) commands.back().push_back(word);
    word.clear();
    inWord = false;
  };
  auto endCommand = [&] {
    endWord();
    if (!commands.back().empty()) commands.emplace_back();
  };
  std::string hereDelimiter;  // of a here-document whose body starts on the next line
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '\n' && !hereDelimiter.empty()) {
      // The body is the script's input, not commands.
      const std::size_t end = command.find("\n" + hereDelimiter + "\n", i);
      i = end == std::string::npos ? command.size() : end + hereDelimiter.size() + 1;
      hereDelimiter.clear();
      endCommand();
    } else if (c == '<' && i + 1 < command.size() && command[i + 1] == '<') {
      i += 2;
      while (i < command.size() && (command[i] == '-' || command[i] == ' ')) ++i;
      while (i < command.size() && std::string_view(" \t\n;|&()").find(command[i]) == std::string_view::npos) {
        if (command[i] != '\'' && command[i] != '"') hereDelimiter += command[i];
        ++i;
      }
      --i;
    } else if (c == '\'') {
      const std::size_t close = command.find(c, i + 1);
      const std::size_t end = close == std::string::npos ? command.size() : close;
      word += command.substr(i + 1, end - i - 1);
      inWord = true;
      i = end;
    } else if (c == '"') {
      std::size_t end = i + 1;
      for (; end < command.size() && command[end] != '"'; ++end) {
        if (command[end] == '\\' && end + 1 < command.size()) ++end;
        word += command[end];
      }
      inWord = true;
      i = end;
    } else if (c == '\\' && i + 1 < command.size()) {
      word += command[++i];
      inWord = true;
    } else if (c == ';' || c == '|' || c == '&' || c == '\n' || c == '(' || c == ')' || c == '`') {
      endCommand();
    } else if (c == ' ' || c == '\t') {
      endWord();
    } else if ((c == '>' || c == '<') && (!inWord || word.find_first_not_of("0123456789") == std::string::npos)) {
      // A redirection: its target (in this word or the next) is no program.
      word.clear();
      inWord = false;
      while (i + 1 < command.size() && (command[i + 1] == '>' || command[i + 1] == '&' || command[i + 1] == '<')) ++i;
      while (i + 1 < command.size() && command[i + 1] == ' ') ++i;
      while (i + 1 < command.size() && std::string_view(" \t;|&\n()").find(command[i + 1]) == std::string_view::npos) ++i;
    } else {
      word += c;
      inWord = true;
    }
  }
  endWord();
  static constexpr std::string_view kBuiltins[] = {
      "command", "cd", "export", "test", "[", "echo", "printf", "true", "false", "set", "exit", "read", "eval",
      ":", "for", "case", "while", "until", "ulimit", "umask", "trap", "wait", "kill", "unset", "type", "."};
  static constexpr std::string_view kKeywords[] = {"if", "then", "else", "elif", "do", "!", "{", "}", "fi", "done"};
  std::vector<std::string> programs;
  for (const auto& words : commands) {
    std::size_t at = 0;
    auto isAssignment = [](const std::string& w) {
      const std::size_t eq = w.find('=');
      return eq != std::string::npos && eq > 0 && w.find_first_not_of(
          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_") == eq;
    };
    while (at < words.size()) {
      const std::string& w = words[at];
      if (isAssignment(w) || std::find(std::begin(kKeywords), std::end(kKeywords), w) != std::end(kKeywords)) {
        ++at;
        continue;
      }
      if (std::find(std::begin(kBuiltins), std::end(kBuiltins), w) != std::end(kBuiltins) || w.empty() ||
          w[0] == '$' || w[0] == '-') {
        break;
      }
      if (w.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./+-") != std::string::npos) {
        break;  // a word made at run time (a quoted script, a substitution): nothing to look up
      }
      if (w != "exec") programs.push_back(w);
      if (w != "timeout" && w != "env" && w != "nice" && w != "exec") break;
      // The runner's options (and timeout's duration) come before the program it runs.
      const bool timeout = w == "timeout";
      ++at;
      while (at < words.size() && words[at].size() > 1 && words[at][0] == '-') {
        const std::string& option = words[at++];
        if ((option == "-k" || option == "-s" || option == "-n") && at < words.size()) ++at;
      }
      if (timeout && at < words.size()) ++at;
    }
  }
  return programs;
}

}  // namespace kvtest
