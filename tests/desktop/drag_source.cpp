// A window that a file can be dragged from, for the drop tests: it offers FILE (as a file list
// and as text/uri-list) to whatever it is dragged onto and says on stdout how each drag ended
// ("begin", then "end" or "cancel"), so a test knows the drop has been decided.
//
// Usage: timbok-drag-source FILE X Y   (the window's place on the screen)
#include <gtkmm.h>

#include <iostream>
#include <string>

#include "toolkit/gtk/x11_placement.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: timbok-drag-source FILE X Y\n";
    return 2;
  }
  const std::string file = argv[1];
  const int x = std::stoi(argv[2]), y = std::stoi(argv[3]);
  auto app = Gtk::Application::create("org.timbok.timbok.DragSource", Gio::Application::Flags::NON_UNIQUE);
  Gtk::Window* window = nullptr;
  app->signal_activate().connect([&] {
    window = new Gtk::Window;
    window->set_title("drag source");
    window->set_default_size(160, 160);
    auto* label = Gtk::make_managed<Gtk::Label>("drag me");
    window->set_child(*label);
    auto source = Gtk::DragSource::create();
    source->set_actions(Gdk::DragAction::COPY);
    source->signal_prepare().connect(
        [file](double, double) -> Glib::RefPtr<Gdk::ContentProvider> {
          GFile* f = g_file_new_for_path(file.c_str());
          GSList* list = g_slist_append(nullptr, f);
          GdkFileList* files = gdk_file_list_new_from_list(list);
          g_slist_free(list);
          GValue value = G_VALUE_INIT;
          g_value_init(&value, GDK_TYPE_FILE_LIST);
          g_value_take_boxed(&value, files);
          GdkContentProvider* as_files = gdk_content_provider_new_for_value(&value);
          g_value_unset(&value);
          char* uri = g_file_get_uri(f);
          GBytes* uris = g_bytes_new(uri, strlen(uri));
          GdkContentProvider* as_uris = gdk_content_provider_new_for_bytes("text/uri-list", uris);
          g_bytes_unref(uris);
          g_free(uri);
          g_object_unref(f);
          GdkContentProvider* both[] = {as_files, as_uris};
          return Glib::wrap(gdk_content_provider_new_union(both, 2));
        },
        false);
    source->signal_drag_begin().connect([](const Glib::RefPtr<Gdk::Drag>&) { std::cout << "begin" << std::endl; });
    source->signal_drag_end().connect([](const Glib::RefPtr<Gdk::Drag>&, bool) { std::cout << "end" << std::endl; });
    source->signal_drag_cancel().connect(
        [](const Glib::RefPtr<Gdk::Drag>&, Gdk::DragCancelReason) {
          std::cout << "cancel" << std::endl;
          return false;
        },
        false);
    label->add_controller(source);
    app->add_window(*window);
    toolkit::gtk::place_at(*window, {x, y});
    window->present();
  });
  const int status = app->run(1, argv);
  delete window;
  return status;
}
