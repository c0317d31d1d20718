/*
 * Draws throttled progress frames for one transfer, either rewriting a single line with a carriage
 * return or printing one whole line per frame, as the file-wide style says. Update draws at most
 * once per kInterval; Finish draws the final state even when the throttle skipped it, and ends the
 * line. Whenever a frame is left standing without a line end, SetProgressLineOpen is told, and it
 * is told again once the line is ended.
 */
#include "cli/progress_line.h"

#include <algorithm>

#include "cli/stop_signals.h"

namespace tarvo::cli {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);

// This is read by every Draw, so it is set before downloads start.
ProgressStyle style = ProgressStyle::kOverwrite;

}  // namespace

void SetProgressStyle(ProgressStyle chosen) {
    style = chosen;
}

std::string Megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

ProgressLine::ProgressLine(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}

ProgressLine::~ProgressLine() {
    if (open_) {
        std::fputc('\n', out_);
        SetProgressLineOpen(false);
    }
}

std::string ProgressLine::Frame(std::uint64_t received, std::uint64_t total, double seconds) {
    // For example, 2000000 bytes in 0.5 s give "4.0 MB/s". With an unknown total, the frame shows
    // only the bytes received and the rate.
    const double speed = seconds > 0 ? static_cast<double>(received) / seconds : 0;
    const std::string rate = Megabytes(static_cast<std::uint64_t>(speed)) + "/s";
    if (total == 0) return "  " + Megabytes(received) + "  " + rate;
    char percent[8];
    // min keeps the percentage at or below 100: 450000 of 1000000 shows " 45%".
    std::snprintf(percent, sizeof percent, "%4d%%",
                  static_cast<int>(std::min(received, total) * 100 / total));
    return std::string(percent) + "  " + Megabytes(received) + " of " + Megabytes(total) + "  " +
           rate;
}

void ProgressLine::Draw(std::uint64_t received, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    // The time is recorded in lines mode too, so Update's throttle applies to both styles.
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    if (style == ProgressStyle::kLines) {
        std::fprintf(out_, "%s\n", Frame(received, total, seconds).c_str());
        std::fflush(out_);
        return;
    }
    // The spaces wipe what a longer frame before left.
    std::fprintf(out_, "\r%s   ", Frame(received, total, seconds).c_str());
    std::fflush(out_);
    open_ = true;
    SetProgressLineOpen(true);
}

void ProgressLine::Update(std::uint64_t received, std::uint64_t total) {
    if (!enabled_ || std::chrono::steady_clock::now() - lastDrawn_ < kInterval) return;
    Draw(received, total);
}

void ProgressLine::Finish(std::uint64_t received, std::uint64_t total, bool complete) {
    if (!enabled_) return;
    // A complete transfer always gets a final frame, with an unknown total taken as received so it
    // reads 100%. An incomplete transfer is redrawn only if a line is already open.
    if (complete || open_) Draw(received, complete && total == 0 ? received : total);
    if (!open_) return;
    std::fputc('\n', out_);
    std::fflush(out_);
    open_ = false;
    SetProgressLineOpen(false);
}

}  // namespace tarvo::cli
