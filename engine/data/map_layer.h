#pragma once

// One tile layer of a map: width x height chip numbers in one contiguous block, column after
// column (x, then y), as the map file stores them. Tile queries run for every step of every
// character, so a cell is one multiply and one load away; the column views keep the
// layer[x][y] reads and writes and the column-by-column loops of the nested form working.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <vector>

// A view of one column (all y of one x); copies share the cells.
template <typename Cell>
class MapLayerColumn {
 public:
  using value_type = std::remove_const_t<Cell>;
  using iterator = Cell*;
  using const_iterator = Cell*;

  MapLayerColumn() = default;
  MapLayerColumn(Cell* cells, size_t height) : cells_(cells), height_(height) {}
  Cell& operator[](size_t y) const { return cells_[y]; }
  size_t size() const { return height_; }
  bool empty() const { return height_ == 0; }
  Cell* begin() const { return cells_; }
  Cell* end() const { return cells_ + height_; }
  Cell* data() const { return cells_; }

 private:
  Cell* cells_ = nullptr;
  size_t height_ = 0;
};

template <typename Cell>
bool operator==(const MapLayerColumn<Cell>& column, const std::vector<int32_t>& cells) {
  return std::equal(column.begin(), column.end(), cells.begin(), cells.end());
}

// Walks the columns of a layer. The column it stands on lives in the iterator, so loops that
// bind it by reference (for (auto& column : layer)) see it until the next step.
template <typename Cell>
class MapLayerColumnIterator {
 public:
  using value_type = MapLayerColumn<Cell>;
  using reference = const MapLayerColumn<Cell>&;
  using pointer = const MapLayerColumn<Cell>*;
  using difference_type = std::ptrdiff_t;
  using iterator_category = std::input_iterator_tag;

  MapLayerColumnIterator(Cell* cells, size_t height, size_t x)
      : cells_(cells), x_(x), column_(cells + x * height, height) {}
  reference operator*() const { return column_; }
  pointer operator->() const { return &column_; }
  MapLayerColumnIterator& operator++() {
    ++x_;
    column_ = MapLayerColumn<Cell>(cells_ + x_ * column_.size(), column_.size());
    return *this;
  }
  bool operator==(const MapLayerColumnIterator& other) const { return x_ == other.x_; }
  bool operator!=(const MapLayerColumnIterator& other) const { return !(*this == other); }

 private:
  Cell* cells_;
  size_t x_;
  MapLayerColumn<Cell> column_;
};

class MapLayer {
 public:
  using iterator = MapLayerColumnIterator<int32_t>;
  using const_iterator = MapLayerColumnIterator<const int32_t>;
  using value_type = MapLayerColumn<int32_t>;

  MapLayer() = default;
  MapLayer(size_t width, size_t height, int32_t value) : width_(width), height_(height), cells_(width * height, value) {}
  // From columns of chip numbers; a column shorter than the first is filled up with value 0,
  // a longer one is cut (the reader and every writer make all columns the same height).
  MapLayer(const std::vector<std::vector<int32_t>>& columns)  // NOLINT(google-explicit-constructor)
      : width_(columns.size()), height_(columns.empty() ? 0 : columns[0].size()), cells_(width_ * height_, 0) {
    for (size_t x = 0; x < width_; ++x) {
      for (size_t y = 0; y < height_ && y < columns[x].size(); ++y) cells_[x * height_ + y] = columns[x][y];
    }
  }

  // Width: the number of columns.
  size_t size() const { return width_; }
  bool empty() const { return width_ == 0; }
  size_t width() const { return width_; }
  size_t height() const { return height_; }

  MapLayerColumn<int32_t> operator[](size_t x) { return {cells_.data() + x * height_, height_}; }
  MapLayerColumn<const int32_t> operator[](size_t x) const { return {cells_.data() + x * height_, height_}; }
  iterator begin() { return {cells_.data(), height_, 0}; }
  iterator end() { return {cells_.data(), height_, width_}; }
  const_iterator begin() const { return {cells_.data(), height_, 0}; }
  const_iterator end() const { return {cells_.data(), height_, width_}; }

  // The cell at (x, y) with no check: x below width() and y below height().
  int32_t Cell(size_t x, size_t y) const { return cells_[x * height_ + y]; }

  bool operator==(const MapLayer& other) const {
    return width_ == other.width_ && height_ == other.height_ && cells_ == other.cells_;
  }
  bool operator!=(const MapLayer& other) const { return !(*this == other); }

 private:
  size_t width_ = 0;
  size_t height_ = 0;
  std::vector<int32_t> cells_;
};
