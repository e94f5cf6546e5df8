#include "cmd/tab_writer.h"

#include <algorithm>

#include "cmd/words.h"

namespace korvane::cmd {

void TabWriter::Write(std::string_view text) {
  for (char c : text) {
    if (lines_.empty() || lines_.back().terminated) lines_.push_back(Line{{std::string()}, false});
    Line& line = lines_.back();
    if (c == '\n') {
      line.terminated = true;
    } else if (c == '\t') {
      line.cells.emplace_back();
    } else {
      line.cells.back().push_back(c);
    }
  }
}

void TabWriter::Flush(std::ostream& out) {
  // One write for the whole table: the console stream is unbuffered, and a
  // write per cell costs a system call each.
  std::string text;
  std::vector<size_t> widths;
  Format(text, 0, lines_.size(), widths);
  lines_.clear();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A column is a run of consecutive lines that all have a cell in its
// position; each run gets its own width, and the columns to its right are
// aligned within that run only.
void TabWriter::Format(std::string& out, size_t line0, size_t line1,
                       std::vector<size_t>& widths) const {
  const size_t column = widths.size();
  auto has_cell = [&](size_t i) { return column + 1 < lines_[i].cells.size(); };
  size_t printed = line0;
  for (size_t i = line0; i < line1; ++i) {
    if (!has_cell(i)) continue;
    WriteLines(out, printed, i, widths);
    const size_t block_start = i;
    size_t width = 0;
    for (; i < line1 && has_cell(i); ++i) {
      width = std::max(width, CountRunes(lines_[i].cells[column]) + padding_);
    }
    widths.push_back(width);
    Format(out, block_start, i, widths);
    widths.pop_back();
    printed = i;
    if (i == line1) return;
  }
  WriteLines(out, printed, line1, widths);
}

void TabWriter::WriteLines(std::string& out, size_t line0, size_t line1,
                           const std::vector<size_t>& widths) const {
  for (size_t i = line0; i < line1; ++i) {
    const Line& line = lines_[i];
    for (size_t j = 0; j < line.cells.size(); ++j) {
      const std::string& cell = line.cells[j];
      out += cell;
      if (j + 1 < line.cells.size() && j < widths.size()) {
        const size_t used = CountRunes(cell);
        if (widths[j] > used) out.append(widths[j] - used, ' ');
      }
    }
    if (line.terminated) out += '\n';
  }
}

}  // namespace korvane::cmd
