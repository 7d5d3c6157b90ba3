// fakeprog: stands in for outside programs in tests, replaying a script and recording how it was started.
//
// The script comes from $ZANT_FAKEPROG_SCRIPT, else from "<program>.<first argument>.script" beside the program
// as it was started when that file exists (so one copy can answer each of its commands), else from
// "<program>.script" (so a copy named tms.exe reads tms.exe.script). One command per line:
//   out TEXT / err TEXT          write TEXT to standard output / error in one write
//   out-repeat N TEXT / err-repeat N TEXT    write TEXT N times in one write (large bursts)
//   sleep MS                     pause
//   wait-file PATH               pause until PATH exists
//   exit CODE                    end now with CODE (the end of the script ends with 0)
// TEXT takes the escapes \n \r \t \s (blank) \\ and \xHH (any byte, also invalid UTF-8); nothing else is
// added, so a text without \n ends without a line break. Blank lines and lines starting with # are skipped.
//
// Before the script runs, the start is appended to the JSON array in $ZANT_FAKEPROG_RECORD, else in
// "<program>.record.json": {"program", "pid", "arguments", "workingDirectory", "environment"}.
//
// With $ZANT_FAKEPROG_PARENT (a process id) the program ends when that process ends, as a debugged program ends
// with its debugger; when it has already gone, the program ends at once.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

std::string ProgramPath(const char* argv0) {
  std::string name = argv0 ? argv0 : "";
  if (name.find('/') != std::string::npos) return name;
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : name;
}

std::string Setting(const char* variable, const std::string& fallback) {
  const char* value = std::getenv(variable);
  return value && *value ? value : fallback;
}

bool ReadFile(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  content = text.str();
  return true;
}

// Appends this start to the record under a lock, replacing the file in one rename.
void Record(const std::string& path, int argc, char** argv) {
  nlohmann::ordered_json entry;
  entry["program"] = argv[0] ? argv[0] : "";
  entry["pid"] = static_cast<long long>(::getpid());
  entry["arguments"] = nlohmann::ordered_json::array();
  for (int i = 1; i < argc; ++i) entry["arguments"].push_back(argv[i]);
  char cwd[PATH_MAX];
  entry["workingDirectory"] = ::getcwd(cwd, sizeof cwd) ? cwd : "";
  entry["environment"] = nlohmann::ordered_json::object();
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e + 1, '=');
    if (eq) entry["environment"][std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  int lock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  std::string old;
  if (ReadFile(path, old)) {
    auto parsed = nlohmann::ordered_json::parse(old, nullptr, false);
    if (parsed.is_array()) all = std::move(parsed);
  }
  all.push_back(std::move(entry));
  std::string temp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  }
  std::rename(temp.c_str(), path.c_str());
  if (lock >= 0) ::close(lock);
}

bool Unescape(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 's': out.push_back(' '); break;
      case '\\': out.push_back('\\'); break;
      case 'x': {
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
          return false;
        out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int Fail(size_t line, const std::string& what) {
  std::cerr << "fakeprog: script line " << line << ": " << what << "\n";
  return 99;
}

int Run(const std::string& script) {
  std::istringstream lines(script);
  std::string row;
  size_t number = 0;
  while (std::getline(lines, row)) {
    ++number;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.empty() || row[0] == '#') continue;
    size_t space = row.find(' ');
    std::string command = row.substr(0, space);
    std::string rest = space == std::string::npos ? "" : row.substr(space + 1);
    if (command == "out" || command == "err" || command == "out-repeat" || command == "err-repeat") {
      long count = 1;
      if (command.size() > 3) {
        size_t gap = rest.find(' ');
        count = std::strtol(rest.substr(0, gap).c_str(), nullptr, 10);
        rest = gap == std::string::npos ? "" : rest.substr(gap + 1);
        if (count < 0) return Fail(number, "bad count");
      }
      std::string text;
      if (!Unescape(rest, text)) return Fail(number, "bad escape in " + rest);
      std::string chunk;
      chunk.reserve(text.size() * static_cast<size_t>(count));
      for (long i = 0; i < count; ++i) chunk += text;
      if (!WriteAll(command[0] == 'o' ? 1 : 2, chunk)) return 98;
    } else if (command == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(rest.c_str(), nullptr, 10)));
    } else if (command == "wait-file") {
      while (::access(rest.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else if (command == "exit") {
      return static_cast<int>(std::strtol(rest.c_str(), nullptr, 10));
    } else {
      return Fail(number, "unknown command " + command);
    }
  }
  return 0;
}

}  // namespace

void EndWithParent() {
  const char* parent = std::getenv("ZANT_FAKEPROG_PARENT");
  if (!parent || !*parent) return;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that ended before the line above sends nothing: this process belongs to another one by now.
  if (::getppid() != static_cast<pid_t>(std::strtol(parent, nullptr, 10))) std::_Exit(1);
}

int main(int argc, char** argv) {
  EndWithParent();
  std::string program = ProgramPath(argc > 0 ? argv[0] : nullptr);
  Record(Setting("ZANT_FAKEPROG_RECORD", program + ".record.json"), argc, argv);
  std::string fallback = program + ".script";
  if (argc > 1 && argv[1][0] && !std::strchr(argv[1], '/')) {
    const std::string byCommand = program + "." + argv[1] + ".script";
    if (::access(byCommand.c_str(), F_OK) == 0) fallback = byCommand;
  }
  std::string script;
  if (!ReadFile(Setting("ZANT_FAKEPROG_SCRIPT", fallback), script)) return 0;
  return Run(script);
}
