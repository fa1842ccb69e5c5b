// A canvas shown in the window as tiles, each its own render node over the canvas's own pixels:
// after a tick only the tiles the canvas reports damaged are made again, so GTK draws those alone
// and never copies the canvas, whose surface it is never handed.
#pragma once

#include <gtk/gtk.h>
#include <gtkmm.h>

#include <cstddef>
#include <vector>

#include "toolkit/canvas.h"

namespace toolkit::gtk {

class CanvasView : public Gtk::Widget {
public:
  explicit CanvasView(Canvas& canvas);
  ~CanvasView() override;
  // Takes the canvas's damage and draws the tiles it reaches again.
  void update();

  static constexpr int kTile = 32;

protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                     int& natural_baseline) const override;

private:
  struct Tile {
    GskRenderNode* node = nullptr;   // null where the tile is to be made again
    cairo_surface_t* pixels = nullptr;  // the canvas's pixels under it, no copy
  };
  GskRenderNode* tile(int column, int row);
  static void drop(Tile& t);
  std::size_t index(int column, int row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns) + static_cast<std::size_t>(column);
  }
  Canvas& m_canvas;
  int m_columns, m_rows;
  std::vector<Tile> m_tiles;
};

}  // namespace toolkit::gtk
