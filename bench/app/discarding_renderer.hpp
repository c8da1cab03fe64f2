// A renderer that takes every call and draws nothing, for benchmarks of the widget work alone. Text is not
// shaped: a benchmark that needs paragraphs overrides make_paragraph.
#pragma once

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <optional>

#include "toolkit/renderer.hpp"

namespace bench_app {

// Implements the renderer interface with overrides that hold no state and produce no pixels. The
// two fill calls hand part of their input to benchmark::DoNotOptimize, so the compiler has to
// treat the caller's work as used, while the drawing, layer, transformation, opacity and clear
// calls have empty bodies. Nesting is not tracked, so start and end calls have no effect on each
// other here.
class DiscardingRenderer : public toolkit::Renderer {
 public:
  toolkit::Font default_font() const override { return {}; }
  float default_size() const override { return toolkit::default_text_size; }
  // Null is the ordinary result here, so code that dereferences its paragraph cannot run on this
  // class as it stands.
  std::shared_ptr<const toolkit::Paragraph> make_paragraph(const toolkit::TextSpec&) override { return nullptr; }
  void fill_quad(const toolkit::Quad& quad, const toolkit::Background&) override {
    benchmark::DoNotOptimize(quad.bounds.y);
  }
  void fill_paragraph(const toolkit::Paragraph& paragraph, toolkit::Point, toolkit::Color,
                      const toolkit::Rectangle&) override {
    // Pins the address alone; the paragraph's contents are not read.
    benchmark::DoNotOptimize(&paragraph);
  }
  void draw_image(const toolkit::RgbaImage&, const toolkit::Rectangle&, float) override {}
  void draw_image(const toolkit::ImageHandle&, const toolkit::Rectangle&, float) override {}
  void draw_svg(const toolkit::SvgHandle&, const toolkit::Rectangle&, std::optional<toolkit::Color>, float) override {}
  void draw_geometry(const toolkit::drawing::Geometry&, toolkit::Point) override {}
  void start_layer(const toolkit::Rectangle&) override {}
  void start_rounded_layer(const toolkit::Rectangle&, const std::array<float, 4>&) override {}
  void end_layer() override {}
  void start_transformation(toolkit::Transformation) override {}
  void end_transformation() override {}
  void start_opacity(float) override {}
  void end_opacity() override {}
  void clear(toolkit::Color) override {}
};

}  // namespace bench_app
