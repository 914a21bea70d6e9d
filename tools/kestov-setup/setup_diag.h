// Messages of kestov-setup about a text file, in the form editors and sysops
// know from compilers: "kestov.toml:12: error: area NODELIST: ...".
#pragma once

#include <string>
#include <vector>

namespace kestov::setup {

class diagnostics {
 public:
  explicit diagnostics(std::string file = "") : file_(std::move(file)) {}

  // line 0: the message concerns the file as a whole.
  void error(int line, const std::string& text) { add(line, "error", text), ++errors_; }
  void warning(int line, const std::string& text) { add(line, "warning", text); }
  void note(const std::string& text) { messages_.push_back("note: " + text); }

  int error_count() const { return errors_; }
  const std::vector<std::string>& messages() const { return messages_; }
  const std::string& file() const { return file_; }

 private:
  void add(int line, const char* kind, const std::string& text) {
    std::string where = file_.empty() ? std::string("kestov-setup") : file_;
    if (line > 0) {
      where += ':';
      where += std::to_string(line);
    }
    messages_.push_back(where + ": " + kind + ": " + text);
  }

  std::string file_;
  std::vector<std::string> messages_;
  int errors_ = 0;
};

}  // namespace kestov::setup
