// The progress line of a download on a terminal: "  45%  0.2 MB of 0.5 MB  3.2 MB/s",
// drawn over itself on standard error at most ten times a second. Its last frame is always
// the finished state, drawn whatever the throttle skipped. Used by one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "save/download.h"

namespace tarvo::cli {

// How the frames follow each other: over each other on a terminal, or one whole line each
// (--newline) for a program that reads them. Set once, before any download starts.
enum class ProgressStyle { kOverwrite, kLines };
void SetProgressStyle(ProgressStyle style);

class ProgressLine {
  public:
    // Draws nothing when `enabled` is false (not a terminal, or --quiet).
    ProgressLine(std::FILE* out, bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `total` is 0 while the size is not known.
    void Update(std::uint64_t received, std::uint64_t total);
    // Draws the final frame (the whole size when `complete`) and ends the line.
    void Finish(std::uint64_t received, std::uint64_t total, bool complete);

    // One frame's text, without the carriage return.
    [[nodiscard]] static std::string Frame(std::uint64_t received, std::uint64_t total,
                                           double seconds);

  private:
    void Draw(std::uint64_t received, std::uint64_t total);

    std::FILE* out_;
    bool enabled_;
    bool open_ = false;  // a frame stands without its line end
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn_{};
};

// A download's transfers as progress lines, a fresh one for each address tried.
class ProgressLineWatcher final : public save::TransferWatcher {
  public:
    ProgressLineWatcher(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}

    void Begin() override { line_.emplace(out_, enabled_); }
    void Update(std::uint64_t received, std::uint64_t total) override {
        line_->Update(received, total);
    }
    // A transfer that failed leaves its last frame standing and ends the line.
    void End(std::uint64_t received, std::uint64_t total, bool complete) override {
        if (complete) line_->Finish(received, total, true);
        line_.reset();
    }

  private:
    std::FILE* out_;
    bool enabled_;
    std::optional<ProgressLine> line_;
};

// "0.5 MB": bytes in millions, one decimal.
[[nodiscard]] std::string Megabytes(std::uint64_t bytes);

}  // namespace tarvo::cli
