// Tiles of the canvas as render nodes, remade where the canvas says it changed.
#include "toolkit/gtk/canvas_view.h"

#include <algorithm>

namespace toolkit::gtk {

CanvasView::CanvasView(Canvas& canvas)
    : Glib::ObjectBase("TimbokCanvasView"), m_canvas(canvas), m_columns((canvas.width() + kTile - 1) / kTile),
      m_rows((canvas.height() + kTile - 1) / kTile), m_tiles(static_cast<std::size_t>(m_columns * m_rows)) {
  (void)m_canvas.take_damage();  // every tile is made at the first frame
}

CanvasView::~CanvasView() {
  for (Tile& t : m_tiles) drop(t);
}

void CanvasView::drop(Tile& t) {
  // The node first: a frame GTK still holds copies what it shows of the canvas when the view over
  // the canvas goes, and the canvas outlives this widget.
  if (t.node) gsk_render_node_unref(t.node);
  if (t.pixels) cairo_surface_destroy(t.pixels);
  t = {};
}

void CanvasView::update() {
  bool changed = false;
  for (const Rect& d : m_canvas.take_damage()) {
    const int c0 = d.x / kTile, c1 = (d.right() - 1) / kTile, r0 = d.y / kTile, r1 = (d.bottom() - 1) / kTile;
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c)
        if (Tile& t = m_tiles[index(c, r)]; t.node) {
          drop(t);
          changed = true;
        }
  }
  if (changed) queue_draw();
}

GskRenderNode* CanvasView::tile(int column, int row) {
  Tile& t = m_tiles[index(column, row)];
  if (t.node) return t.node;
  const int x = column * kTile, y = row * kTile;
  const int w = std::min(kTile, m_canvas.width() - x), h = std::min(kTile, m_canvas.height() - y);
  // The tile is a view of the canvas's own pixels, no copy: GTK draws it within the frame it is
  // made for, and a tile the canvas changes under is made again before the next frame. Never
  // handed the canvas's surface itself, GTK keeps nothing cairo would copy on the canvas's next
  // write; the view lives as long as the node, so cairo copies nothing when the node is made.
  cairo_surface_t* canvas = m_canvas.surface();
  unsigned char* data = cairo_image_surface_get_data(canvas);
  const int stride = cairo_image_surface_get_stride(canvas);
  t.pixels = cairo_image_surface_create_for_data(data + std::ptrdiff_t{y} * stride + std::ptrdiff_t{x} * 4,
                                                 CAIRO_FORMAT_RGB24, w, h, stride);
  cairo_surface_t* pixels = t.pixels;
  // The node made directly: a snapshot of its own for each of a hundred tiles costs more than
  // the tile.
  graphene_rect_t bounds;
  graphene_rect_init(&bounds, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
  t.node = gsk_cairo_node_new(&bounds);
  cairo_t* cr = gsk_cairo_node_get_draw_context(t.node);
  // One canvas pixel to one unit, scaled without blurring.
  cairo_set_source_surface(cr, pixels, x, y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_destroy(cr);
  return t.node;
}

void CanvasView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  for (int r = 0; r < m_rows; ++r)
    for (int c = 0; c < m_columns; ++c)
      if (GskRenderNode* n = tile(c, r)) gtk_snapshot_append_node(snapshot->gobj(), n);
}

void CanvasView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimum_baseline,
                               int& natural_baseline) const {
  minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? m_canvas.width() : m_canvas.height();
  minimum_baseline = natural_baseline = -1;
}

}  // namespace toolkit::gtk
