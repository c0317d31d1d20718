/*
 * Turns the command line's words and batch files into one source that yields an input per call, or
 * nothing once all are used up. The returned closure walks its entries in order, and each "-" or
 * batch file switches it to lines from a Lines reader until that reader runs dry. Lines splits raw
 * read(2) chunks at newlines, and IsBlank and IsComment decide which lines are passed over.
 */
#include "cli/batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/file_descriptor.h"

namespace tarvo::cli {
namespace {

// Lines of a file or pipe, read with plain read(2) so that each line is handed over as
// soon as it is complete, whatever buffering a stream would add.
class Lines {
  public:
    explicit Lines(int descriptor) : descriptor_(descriptor) {}

    std::optional<std::string> Next() {
        for (;;) {
            // A complete line is returned before anything more is read, so with "a\nb" buffered
            // the calls give "a", then "b" once the end is reached, then nothing.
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
            const ssize_t n = ::read(descriptor_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            // Zero is end of file; any error but EINTR also ends the lines, and what is buffered
            // is still handed out.
            if (n <= 0) {
                ended_ = true;
            } else {
                buffer_.append(chunk, static_cast<size_t>(n));
            }
        }
    }

  private:
    int descriptor_;
    std::string buffer_;
    bool ended_ = false;
};

bool IsBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

bool IsComment(const std::string& line) {
    const size_t start = line.find_first_not_of(" \t");
    return start != std::string::npos && (line[start] == '#' || line[start] == ';');
}

// A word of the command line, or a batch file.
struct Entry {
    std::string text;
    bool batchFile = false;
};

// Where the next inputs come from.
struct Reading {
    Lines* lines = nullptr;  // none: the next word
    bool batch = false;      // a batch file's lines, where comments are skipped
};

}  // namespace

InputSource InputsOf(std::vector<std::string> words, std::vector<std::string> batchFiles) {
    // One reader for standard input serves every "-", so a later "-" continues where an earlier
    // one stopped, and gives nothing once standard input has ended.
    auto standardInput = std::make_shared<Lines>(STDIN_FILENO);
    // Shared pointers hold the position, so copies of the returned source advance together.
    auto next = std::make_shared<size_t>(0);
    auto reading = std::make_shared<Reading>();
    // The batch file being read, and its lines.
    auto file = std::make_shared<std::pair<base::FileDescriptor, std::unique_ptr<Lines>>>();
    std::vector<Entry> entries;
    for (std::string& word : words) entries.push_back({.text = std::move(word)});
    // Batch files come after all the words, whatever their order on the command line.
    for (std::string& name : batchFiles) entries.push_back({std::move(name), true});
    return [entries = std::move(entries), standardInput, next, reading,
            file]() -> std::optional<std::string> {
        for (;;) {
            if (reading->lines != nullptr) {
                std::optional<std::string> line = reading->lines->Next();
                if (!line) {
                    *reading = Reading{};
                    continue;
                }
                if (!line->empty() && line->back() == '\r') line->pop_back();
                // Comment lines are skipped only in batch files; a "#" line read for a "-" word is
                // an input.
                if (IsBlank(*line) || (reading->batch && IsComment(*line))) continue;
                return line;
            }
            if (*next >= entries.size()) return std::nullopt;
            const Entry& entry = entries[(*next)++];
            if (entry.batchFile) {
                if (entry.text == "-") {
                    *reading = Reading{.lines = standardInput.get(), .batch = true};
                    continue;
                }
                file->first =
                    base::FileDescriptor(::open(entry.text.c_str(), O_RDONLY | O_CLOEXEC));
                // A file that cannot be opened is skipped without a message.
                if (!file->first) continue;
                file->second = std::make_unique<Lines>(file->first.Get());
                *reading = Reading{.lines = file->second.get(), .batch = true};
                continue;
            }
            if (entry.text != "-") return entry.text;
            *reading = Reading{.lines = standardInput.get()};
        }
    };
}

}  // namespace tarvo::cli
