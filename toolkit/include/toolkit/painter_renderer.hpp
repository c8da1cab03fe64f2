// Renderers on Qt: PainterRenderer draws on any QPainter (the window's and off-screen images' alike);
// OffscreenCanvas is an image target for it (usable on a worker thread once the GUI application exists);
// RecordingRenderer keeps the primitives as text lines for tests. Each renderer is used by one thread at a time.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/renderer.hpp"

class QPainter;

namespace toolkit {

// Creates the Qt GUI application if none exists yet (with the offscreen platform unless QT_QPA_PLATFORM says
// otherwise). Main thread only; text shaping and off-screen drawing need it.
void ensure_gui_application();
// Before the GUI application exists: why the display the platform will use cannot be reached, if it cannot
// (Qt would end the process instead of reporting it).
std::optional<std::string> unreachable_display();

// Shapes text with Qt; what every renderer here returns from make_paragraph.
std::shared_ptr<const Paragraph> shape_paragraph(const TextSpec& spec, const Font& default_font);
// How many paragraphs the calling thread has shaped so far (resizing one does not count): tests and benchmarks
// tell a reshaping from a mere re-breaking with it.
std::size_t shaped_paragraph_count();

class PainterRenderer final : public Renderer {
 public:
  PainterRenderer(QPainter& painter, Font default_font, float default_size);
  ~PainterRenderer() override;

  Font default_font() const override { return default_font_; }
  float default_size() const override { return default_size_; }
  std::shared_ptr<const Paragraph> make_paragraph(const TextSpec& spec) override;
  void fill_quad(const Quad& quad, const Background& background) override;
  void fill_paragraph(const Paragraph& paragraph, Point position, Color color, const Rectangle& clip) override;
  void draw_image(const RgbaImage& image, const Rectangle& bounds, float opacity) override;
  void draw_image(const ImageHandle& image, const Rectangle& bounds, float opacity) override;
  void draw_svg(const SvgHandle& svg, const Rectangle& bounds, std::optional<Color> tint, float opacity) override;
  void draw_geometry(const drawing::Geometry& geometry, Point origin) override;
  void start_layer(const Rectangle& bounds) override;
  void start_rounded_layer(const Rectangle& bounds, const std::array<float, 4>& radius) override;
  void end_layer() override;
  void start_transformation(Transformation transformation) override;
  void end_transformation() override;
  void start_opacity(float opacity) override;
  void end_opacity() override;
  void clear(Color color) override;

 private:
  QPainter& painter_;
  Font default_font_;
  float default_size_;
  std::vector<Rectangle> clips_;  // intersected layer bounds, to skip text wholly outside
  // Each layer's own clip in device pixels; `upright` when the device transform was a plain scale and translation
  // then (only such clips are known exactly here).
  struct DeviceClip {
    Rectangle bounds;
    std::array<float, 4> radius;
    bool upright;
  };
  std::vector<DeviceClip> device_clips_;
};

class OffscreenCanvas {
 public:
  // An image of `logical` size × `scale` pixels, cleared to `background`.
  OffscreenCanvas(Size logical, float scale, Color background, Font default_font = {},
                  float default_size = default_text_size);
  ~OffscreenCanvas();
  OffscreenCanvas(const OffscreenCanvas&) = delete;
  OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

  Renderer& renderer();
  // Ends drawing and returns the pixels (straight alpha).
  RgbaImage finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class RecordingRenderer final : public Renderer {
 public:
  explicit RecordingRenderer(Font default_font = {}, float default_size = default_text_size);

  const std::vector<std::string>& calls() const { return calls_; }
  void clear_calls() { calls_.clear(); }

  Font default_font() const override { return default_font_; }
  float default_size() const override { return default_size_; }
  std::shared_ptr<const Paragraph> make_paragraph(const TextSpec& spec) override;
  void fill_quad(const Quad& quad, const Background& background) override;
  void fill_paragraph(const Paragraph& paragraph, Point position, Color color, const Rectangle& clip) override;
  void draw_image(const RgbaImage& image, const Rectangle& bounds, float opacity) override;
  void draw_image(const ImageHandle& image, const Rectangle& bounds, float opacity) override;
  void draw_svg(const SvgHandle& svg, const Rectangle& bounds, std::optional<Color> tint, float opacity) override;
  void draw_geometry(const drawing::Geometry& geometry, Point origin) override;
  void start_layer(const Rectangle& bounds) override;
  void start_rounded_layer(const Rectangle& bounds, const std::array<float, 4>& radius) override;
  void end_layer() override;
  void start_transformation(Transformation transformation) override;
  void end_transformation() override;
  void start_opacity(float opacity) override;
  void end_opacity() override;
  void clear(Color color) override;

 private:
  Font default_font_;
  float default_size_;
  std::vector<std::string> calls_;
};

// "#rrggbbaa", as recorded draw calls show colours.
std::string to_hex(Color color);

}  // namespace toolkit
