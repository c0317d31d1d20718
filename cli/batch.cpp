#include "cli/batch.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tarvo::cli {
namespace {

// Lines of standard input, read with plain read(2) so that each line is handed over as
// soon as it is complete, whatever buffering a stream would add.
class StandardInputLines {
  public:
    std::optional<std::string> Next() {
        for (;;) {
            const size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            if (ended_) {
                if (buffer_.empty()) return std::nullopt;
                return std::exchange(buffer_, std::string());
            }
            char chunk[4096];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ended_ = true;
            } else {
                buffer_.append(chunk, static_cast<size_t>(n));
            }
        }
    }

  private:
    std::string buffer_;
    bool ended_ = false;
};

bool IsBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

InputSource InputsOf(std::vector<std::string> words) {
    auto lines = std::make_shared<StandardInputLines>();
    auto next = std::make_shared<size_t>(0);
    auto reading = std::make_shared<bool>(false);
    return [words = std::move(words), lines, next, reading]() -> std::optional<std::string> {
        for (;;) {
            if (*reading) {
                std::optional<std::string> line = lines->Next();
                if (!line) {
                    *reading = false;
                    continue;
                }
                if (!line->empty() && line->back() == '\r') line->pop_back();
                if (IsBlank(*line)) continue;
                return line;
            }
            if (*next >= words.size()) return std::nullopt;
            const std::string& word = words[(*next)++];
            if (word != "-") return word;
            *reading = true;
        }
    };
}

}  // namespace tarvo::cli
