#include "cmd/tab_writer.h"

#include <algorithm>

#include "base/utf8.h"

namespace korvane::cmd {

void TabWriter::Write(std::string_view text) { text_ += text; }

void TabWriter::Flush(std::ostream& out) {
  Split();
  // One write for the whole table: the console stream is unbuffered, and a
  // write per cell costs a system call each.
  std::string table;
  table.reserve(text_.size() + text_.size() / 2);
  std::vector<size_t> widths;
  Format(table, 0, lines_.size(), widths);
  text_.clear();
  cells_.clear();
  lines_.clear();
  out.write(table.data(), static_cast<std::streamsize>(table.size()));
}

// A tab ends a cell, a line feed ends a cell and its line. A line begins with
// the first byte after a line feed, so text ending in a line feed has no
// empty line after it.
void TabWriter::Split() {
  const auto count = [&](char c) {
    return static_cast<size_t>(std::count(text_.begin(), text_.end(), c));
  };
  const size_t line_feeds = count('\n');
  lines_.reserve(line_feeds + 1);
  cells_.reserve(line_feeds + count('\t') + 1);
  size_t begin = 0;
  for (size_t i = 0; i <= text_.size(); ++i) {
    const bool at_end = i == text_.size();
    if (!at_end && text_[i] != '\t' && text_[i] != '\n') continue;
    const bool in_line = !lines_.empty() && !lines_.back().terminated;
    if (at_end && begin == i && !in_line) break;
    if (!in_line) lines_.push_back(Line{cells_.size(), 0, false});
    Line& line = lines_.back();
    Cell cell{i, 0};
    if (!at_end && text_[i] == '\t') {
      cell.width = CountRunes(std::string_view(text_).substr(begin, i - begin));
    }
    cells_.push_back(cell);
    ++line.cell_count;
    line.terminated = !at_end && text_[i] == '\n';
    begin = i + 1;
  }
}

// A column is a run of consecutive lines that all have a cell in its
// position; each run gets its own width, and the columns to its right are
// aligned within that run only.
void TabWriter::Format(std::string& out, size_t line0, size_t line1,
                       std::vector<size_t>& widths) const {
  const size_t column = widths.size();
  auto has_cell = [&](size_t i) { return column + 1 < lines_[i].cell_count; };
  size_t printed = line0;
  for (size_t i = line0; i < line1; ++i) {
    if (!has_cell(i)) continue;
    WriteLines(out, printed, i, widths);
    const size_t block_start = i;
    size_t width = 0;
    for (; i < line1 && has_cell(i); ++i) {
      width = std::max(width, cells_[lines_[i].first_cell + column].width + padding_);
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
    for (size_t j = 0; j < line.cell_count; ++j) {
      const size_t c = line.first_cell + j;
      const Cell& cell = cells_[c];
      out.append(text_, CellBegin(c), cell.end - CellBegin(c));
      if (j + 1 < line.cell_count && j < widths.size() && widths[j] > cell.width) {
        out.append(widths[j] - cell.width, ' ');
      }
    }
    if (line.terminated) out += '\n';
  }
}

}  // namespace korvane::cmd
