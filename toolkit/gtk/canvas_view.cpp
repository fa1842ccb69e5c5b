// Tiles of the canvas as render nodes, remade where the canvas says it changed.
#include "toolkit/gtk/canvas_view.h"

#include <algorithm>

namespace toolkit::gtk {

CanvasView::CanvasView(Canvas& canvas)
    : Glib::ObjectBase("TimbokCanvasView"), m_canvas(canvas), m_columns((canvas.width() + kTile - 1) / kTile),
      m_rows((canvas.height() + kTile - 1) / kTile), m_tiles(static_cast<std::size_t>(m_columns * m_rows), nullptr) {
  (void)m_canvas.take_damage();  // every tile is made at the first frame
}

CanvasView::~CanvasView() {
  for (GskRenderNode* n : m_tiles)
    if (n) gsk_render_node_unref(n);
}

void CanvasView::update() {
  bool changed = false;
  for (const Rect& d : m_canvas.take_damage()) {
    const int c0 = d.x / kTile, c1 = (d.right() - 1) / kTile, r0 = d.y / kTile, r1 = (d.bottom() - 1) / kTile;
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c)
        if (GskRenderNode*& n = m_tiles[index(c, r)]) {
          gsk_render_node_unref(n);
          n = nullptr;
          changed = true;
        }
  }
  if (changed) queue_draw();
}

GskRenderNode* CanvasView::tile(int column, int row) {
  GskRenderNode*& node = m_tiles[index(column, row)];
  if (node) return node;
  const int x = column * kTile, y = row * kTile;
  const int w = std::min(kTile, m_canvas.width() - x), h = std::min(kTile, m_canvas.height() - y);
  // The tile's own copy of its pixels: what GTK keeps of a frame is never the canvas itself.
  cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* copy = cairo_create(pixels);
  cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(copy, m_canvas.surface(), -x, -y);
  cairo_paint(copy);
  cairo_destroy(copy);
  GtkSnapshot* s = gtk_snapshot_new();
  graphene_rect_t bounds;
  graphene_rect_init(&bounds, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
  cairo_t* cr = gtk_snapshot_append_cairo(s, &bounds);
  // One canvas pixel to one unit, scaled without blurring.
  cairo_set_source_surface(cr, pixels, x, y);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(pixels);
  node = gtk_snapshot_free_to_node(s);
  return node;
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
