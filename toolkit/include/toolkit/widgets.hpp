// The built-in widgets: container, row, column, stack, space, text, rich text, image, svg, rule, button, mouse area
// and scrollable. The pick list, the tooltip and the text editor have headers of their own.
// Builders are used on temporaries (`container(x).padding(5).width(Fill)`); main thread only.
#pragma once

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/style.hpp"
#include "toolkit/svg.hpp"
#include "toolkit/widget.hpp"

namespace toolkit {

// Draws a box style's background, border and shadow over `bounds` (nothing when it has none).
void draw_box(Renderer& renderer, const BoxStyle& style, const Rectangle& bounds);

class Container final : public Widget {
 public:
  explicit Container(Element content);

  Container&& id(Id value) && { id_ = std::move(value); return std::move(*this); }
  Container&& width(Length value) && { width_ = value; return std::move(*this); }
  Container&& height(Length value) && { height_ = value; return std::move(*this); }
  Container&& max_width(float value) && { max_width_ = value; return std::move(*this); }
  Container&& max_height(float value) && { max_height_ = value; return std::move(*this); }
  Container&& padding(Padding value) && { padding_ = value; return std::move(*this); }
  Container&& align_x(Alignment value) && { align_x_ = value; return std::move(*this); }
  Container&& align_y(Alignment value) && { align_y_ = value; return std::move(*this); }
  Container&& center() && { align_x_ = align_y_ = Alignment::Center; return std::move(*this); }
  Container&& clip(bool value) && { clip_ = value; return std::move(*this); }
  Container&& style(std::function<BoxStyle(const Theme&)> value) && { style_ = std::move(value); return std::move(*this); }

  Lengths size() const override { return {width_, height_}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override;
  std::vector<Tree> children() const override;
  void diff(Tree& tree) override;
  void operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) override;
  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
              Clipboard& clipboard, Shell& shell, const Rectangle& viewport) override;
  Interaction mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor, const Rectangle& viewport,
                                Renderer& renderer) const override;
  std::unique_ptr<Overlay> overlay(Tree& tree, const Layout& layout, Renderer& renderer, const Rectangle& viewport,
                                   Vector translation) override;

 private:
  Element content_;
  std::optional<Id> id_;
  Length width_;
  Length height_;
  float max_width_ = infinity;
  float max_height_ = infinity;
  Padding padding_;
  Alignment align_x_ = Alignment::Start;
  Alignment align_y_ = Alignment::Start;
  bool clip_ = false;
  std::function<BoxStyle(const Theme&)> style_;
};

inline Container container(Element content) { return Container{std::move(content)}; }

// Row and column: children along one axis. Children pushed with a key keep their state by key (README.md).
class Flex final : public Widget {
 public:
  enum class Axis : std::uint8_t { Horizontal, Vertical };
  explicit Flex(Axis axis) : axis_(axis) {}

  Flex& push(Element child) &;
  Flex&& push(Element child) && { push(std::move(child)); return std::move(*this); }
  Flex& push_keyed(std::uint64_t key, Element child) &;
  Flex&& push_keyed(std::uint64_t key, Element child) && { push_keyed(key, std::move(child)); return std::move(*this); }
  Flex&& spacing(float value) && { spacing_ = value; return std::move(*this); }
  Flex&& padding(Padding value) && { padding_ = value; return std::move(*this); }
  Flex&& width(Length value) && { width_ = value; width_set_ = true; return std::move(*this); }
  Flex&& height(Length value) && { height_ = value; height_set_ = true; return std::move(*this); }
  Flex&& align_items(Alignment value) && { align_items_ = value; return std::move(*this); }
  // Rows only: children at their own size, left to right, onto a new line when the next would not fit; lines are
  // `spacing` apart like the children.
  Flex&& wrap() && { is_wrapping_ = true; return std::move(*this); }

  Lengths size() const override { return {width_, height_}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override;
  Tag tag() const override;
  State state() const override;
  std::vector<Tree> children() const override;
  void diff(Tree& tree) override;
  void operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) override;
  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
              Clipboard& clipboard, Shell& shell, const Rectangle& viewport) override;
  Interaction mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor, const Rectangle& viewport,
                                Renderer& renderer) const override;
  std::unique_ptr<Overlay> overlay(Tree& tree, const Layout& layout, Renderer& renderer, const Rectangle& viewport,
                                   Vector translation) override;

 private:
  bool is_keyed() const { return !keys_.empty(); }
  void add(Element child);
  Node layout_wrapped(Tree& tree, Renderer& renderer, const Limits& limits);
  Axis axis_;
  bool is_wrapping_ = false;
  std::vector<Element> children_;
  std::vector<std::uint64_t> keys_;  // empty, or one per child
  float spacing_ = 0;
  Padding padding_;
  Length width_ = Shrink;
  Length height_ = Shrink;
  bool width_set_ = false;
  bool height_set_ = false;
  Alignment align_items_ = Alignment::Start;
};

inline Flex row() { return Flex{Flex::Axis::Horizontal}; }
inline Flex column() { return Flex{Flex::Axis::Vertical}; }
template <class... E>
Flex row(E&&... children) {
  Flex f{Flex::Axis::Horizontal};
  (f.push(Element{std::forward<E>(children)}), ...);
  return f;
}
template <class... E>
Flex column(E&&... children) {
  Flex f{Flex::Axis::Vertical};
  (f.push(Element{std::forward<E>(children)}), ...);
  return f;
}

// Layers on top of each other. The first layer sets the size; later layers are drawn above and see events first.
class Stack final : public Widget {
 public:
  Stack& push(Element layer) &;
  Stack&& push(Element layer) && { push(std::move(layer)); return std::move(*this); }
  Stack&& width(Length value) && { width_ = value; return std::move(*this); }
  Stack&& height(Length value) && { height_ = value; return std::move(*this); }

  Lengths size() const override { return {width_, height_}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override;
  std::vector<Tree> children() const override;
  void diff(Tree& tree) override;
  void operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) override;
  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
              Clipboard& clipboard, Shell& shell, const Rectangle& viewport) override;
  Interaction mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor, const Rectangle& viewport,
                                Renderer& renderer) const override;
  std::unique_ptr<Overlay> overlay(Tree& tree, const Layout& layout, Renderer& renderer, const Rectangle& viewport,
                                   Vector translation) override;

 private:
  std::vector<Element> layers_;
  Length width_ = Shrink;
  Length height_ = Shrink;
};

template <class... E>
Stack stack(E&&... layers) {
  Stack s;
  (s.push(Element{std::forward<E>(layers)}), ...);
  return s;
}

class Space final : public Widget {
 public:
  Space(Length width, Length height) : width_(width), height_(height) {}
  Lengths size() const override { return {width_, height_}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree&, Renderer&, const Theme&, const Style&, const Layout&, Cursor, const Rectangle&) const override {}

 private:
  Length width_;
  Length height_;
};

inline Space horizontal_space() { return Space{Fill, Shrink}; }
inline Space vertical_space() { return Space{Shrink, Fill}; }
inline Space space(Length width, Length height) { return Space{width, height}; }

class Text final : public Widget {
 public:
  explicit Text(std::string content) { spec_.content = std::move(content); }

  Text&& size(float value) && { spec_.size = value; size_set_ = true; return std::move(*this); }
  Text&& line_height(LineHeight value) && { spec_.line_height = value; return std::move(*this); }
  Text&& font(Font value) && { spec_.font = std::move(value); return std::move(*this); }
  Text&& color(Color value) && { color_ = value; return std::move(*this); }
  Text&& width(Length value) && { width_ = value; return std::move(*this); }
  Text&& height(Length value) && { height_ = value; return std::move(*this); }
  Text&& align_x(Alignment value) && { align_x_ = value; return std::move(*this); }
  Text&& align_y(Alignment value) && { align_y_ = value; return std::move(*this); }
  Text&& wrapping(Wrapping value) && { spec_.wrapping = value; return std::move(*this); }
  // Consulted when no colour was set; a style without colour takes the colour the parent hands down.
  Text&& style(std::function<TextStyle(const Theme&)> value) && { style_ = std::move(value); return std::move(*this); }

  Lengths size() const override { return {width_, height_}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override;
  Tag tag() const override;
  State state() const override;
  void operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) override;

 private:
  TextSpec spec_;
  bool size_set_ = false;
  std::optional<Color> color_;
  std::function<TextStyle(const Theme&)> style_;
  Length width_ = Shrink;
  Length height_ = Shrink;
  Alignment align_x_ = Alignment::Start;
  Alignment align_y_ = Alignment::Start;
};

inline Text text(std::string content) { return Text{std::move(content)}; }

// A background behind a span's glyphs, with its border.
struct Highlight {
  Background background;
  Border border;
  friend bool operator==(const Highlight&, const Highlight&) = default;
};

// One stretch of rich text; what it leaves empty it takes from the rich text.
struct Span {
  std::string text;
  std::optional<float> size;
  std::optional<LineHeight> line_height;
  std::optional<Font> font;
  std::optional<Color> color;
  std::optional<std::string> link;  // carried for widgets that act on links; rich_text itself does not
  std::optional<Highlight> highlight;
  Padding padding;  // grows the highlight around the glyphs
  bool underline = false;
  bool strikethrough = false;
  friend bool operator==(const Span&, const Span&) = default;
};

// Spans laid out as one paragraph, with highlights drawn behind their glyphs and underlines and strikethroughs
// over them. The shaped paragraph is kept while the spans and settings stay; a new width only breaks it anew.
class RichText final : public Widget {
 public:
  explicit RichText(std::vector<Span> spans) : spans_(std::move(spans)) {}

  RichText&& size(float value) && { size_ = value; return std::move(*this); }
  RichText&& line_height(LineHeight value) && { line_height_ = value; return std::move(*this); }
  RichText&& font(Font value) && { font_ = std::move(value); return std::move(*this); }
  RichText&& color(Color value) && { color_ = value; return std::move(*this); }
  RichText&& width(Length value) && { width_ = value; return std::move(*this); }
  RichText&& height(Length value) && { height_ = value; return std::move(*this); }
  RichText&& align_x(Alignment value) && { align_x_ = value; return std::move(*this); }
  RichText&& align_y(Alignment value) && { align_y_ = value; return std::move(*this); }
  RichText&& wrapping(Wrapping value) && { wrapping_ = value; return std::move(*this); }
  // The default text colour, consulted when no colour was set.
  RichText&& style(std::function<TextStyle(const Theme&)> value) && { style_ = std::move(value); return std::move(*this); }

  Lengths size() const override { return {width_, height_}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override;
  Tag tag() const override;
  State state() const override;
  void operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) override;

 private:
  TextSpec spec(const Renderer& renderer, Size bounds) const;
  std::vector<Span> spans_;
  std::optional<float> size_;
  LineHeight line_height_ = default_line_height;
  std::optional<Font> font_;
  std::optional<Color> color_;
  std::function<TextStyle(const Theme&)> style_;
  Length width_ = Shrink;
  Length height_ = Shrink;
  Alignment align_x_ = Alignment::Start;
  Alignment align_y_ = Alignment::Start;
  Wrapping wrapping_ = Wrapping::Word;
};

inline RichText rich_text(std::vector<Span> spans) { return RichText{std::move(spans)}; }

// An image fitted into its box (Contain by default; Cover crops what overflows). With a Shrink length the box
// takes the fitted image's size on that axis.
class Image final : public Widget {
 public:
  explicit Image(ImageHandle handle) : handle_(std::move(handle)) {}

  Image&& width(Length value) && { width_ = value; return std::move(*this); }
  Image&& height(Length value) && { height_ = value; return std::move(*this); }
  Image&& content_fit(ContentFit value) && { content_fit_ = value; return std::move(*this); }
  Image&& opacity(float value) && { opacity_ = value; return std::move(*this); }

  Lengths size() const override { return {width_, height_}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override;

 private:
  ImageHandle handle_;
  Length width_ = Shrink;
  Length height_ = Shrink;
  ContentFit content_fit_ = ContentFit::Contain;
  float opacity_ = 1;
};

inline Image image(ImageHandle handle) { return Image{std::move(handle)}; }

// An SVG document fitted into its box (Contain by default), tinted by its style: a tint paints every pixel of the
// icon in that colour and keeps each pixel's alpha. The style gets Hovered while the pointer is over the icon itself.
// With a Shrink length the box takes the fitted document's size on that axis; the default is Fill wide, Shrink high.
class Svg final : public Widget {
 public:
  using StyleFn = std::function<IconStyle(const Theme&, IconStatus)>;

  explicit Svg(SvgHandle handle) : handle_(std::move(handle)) {}

  Svg&& width(Length value) && { width_ = value; return std::move(*this); }
  Svg&& height(Length value) && { height_ = value; return std::move(*this); }
  Svg&& content_fit(ContentFit value) && { content_fit_ = value; return std::move(*this); }
  Svg&& style(StyleFn value) && { style_ = std::move(value); return std::move(*this); }
  Svg&& opacity(float value) && { opacity_ = value; return std::move(*this); }

  Lengths size() const override { return {width_, height_}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override;

 private:
  SvgHandle handle_;
  Length width_ = Fill;
  Length height_ = Shrink;
  ContentFit content_fit_ = ContentFit::Contain;
  StyleFn style_;
  float opacity_ = 1;
};

inline Svg svg(SvgHandle handle) { return Svg{std::move(handle)}; }

// A horizontal line `thickness` high across its width.
class Rule final : public Widget {
 public:
  using StyleFn = std::function<RuleStyle(const Theme&)>;
  explicit Rule(float thickness) : thickness_(thickness) {}

  Rule&& width(Length value) && { width_ = value; return std::move(*this); }
  Rule&& style(StyleFn value) && { style_ = std::move(value); return std::move(*this); }

  Lengths size() const override { return {width_, fixed(thickness_)}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override;

 private:
  float thickness_;
  Length width_ = Fill;
  StyleFn style_;
};

inline Rule horizontal_rule(float thickness = 1) { return Rule{thickness}; }

class Button final : public Widget {
 public:
  enum class Status : std::uint8_t { Active, Hovered, Pressed, Disabled };
  struct Appearance {
    std::optional<Background> background;
    Color text_color = Color::black();
    Border border;
    Shadow shadow;
    bool snap = false;
    friend bool operator==(const Appearance&, const Appearance&) = default;
  };
  using StyleFn = std::function<Appearance(const Theme&, Status)>;
  // The theme's primary button.
  static Appearance primary(const Theme& theme, Status status);

  explicit Button(Element content);

  template <class M>
  Button&& on_press(M message) && { on_press_ = std::any{std::move(message)}; return std::move(*this); }
  Button&& width(Length value) && { width_ = value; return std::move(*this); }
  Button&& height(Length value) && { height_ = value; return std::move(*this); }
  Button&& padding(Padding value) && { padding_ = value; return std::move(*this); }
  Button&& style(StyleFn value) && { style_ = std::move(value); return std::move(*this); }

  Lengths size() const override { return {width_, height_}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override;
  Tag tag() const override;
  State state() const override;
  std::vector<Tree> children() const override;
  void diff(Tree& tree) override;
  void operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) override;
  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
              Clipboard& clipboard, Shell& shell, const Rectangle& viewport) override;
  Interaction mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor, const Rectangle& viewport,
                                Renderer& renderer) const override;
  std::unique_ptr<Overlay> overlay(Tree& tree, const Layout& layout, Renderer& renderer, const Rectangle& viewport,
                                   Vector translation) override;

 private:
  Status status(const Tree& tree, const Layout& layout, Cursor cursor) const;
  Element content_;
  std::optional<std::any> on_press_;
  Length width_;
  Length height_;
  Padding padding_{5, 10};
  StyleFn style_;
};

inline Button button(Element content) { return Button{std::move(content)}; }

// Reports presses, releases and pointer movement over its content. A press it publishes for is captured.
class MouseArea final : public Widget {
 public:
  explicit MouseArea(Element content);

  template <class M>
  MouseArea&& on_press(M m) && { on_press_ = std::any{std::move(m)}; return std::move(*this); }
  template <class M>
  MouseArea&& on_release(M m) && { on_release_ = std::any{std::move(m)}; return std::move(*this); }
  // Published after `on_press` when the left press is the second of a series (mouse::Click).
  template <class M>
  MouseArea&& on_double_click(M m) && { on_double_click_ = std::any{std::move(m)}; return std::move(*this); }
  template <class M>
  MouseArea&& on_right_press(M m) && { on_right_press_ = std::any{std::move(m)}; return std::move(*this); }
  template <class M>
  MouseArea&& on_enter(M m) && { on_enter_ = std::any{std::move(m)}; return std::move(*this); }
  template <class M>
  MouseArea&& on_exit(M m) && { on_exit_ = std::any{std::move(m)}; return std::move(*this); }
  // `f` gets the pointer position relative to the area's top-left.
  template <class F>
  MouseArea&& on_move(F f) && {
    on_move_ = [f = std::move(f)](Point p) { return std::any{f(p)}; };
    return std::move(*this);
  }
  // The pointer shape over the area, where the content asks for none.
  MouseArea&& interaction(Interaction value) && { interaction_ = value; return std::move(*this); }

  Lengths size() const override;
  Lengths size_hint() const override;
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override;
  Tag tag() const override;
  State state() const override;
  std::vector<Tree> children() const override;
  void diff(Tree& tree) override;
  void operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) override;
  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
              Clipboard& clipboard, Shell& shell, const Rectangle& viewport) override;
  Interaction mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor, const Rectangle& viewport,
                                Renderer& renderer) const override;
  std::unique_ptr<Overlay> overlay(Tree& tree, const Layout& layout, Renderer& renderer, const Rectangle& viewport,
                                   Vector translation) override;

 private:
  Element content_;
  std::optional<std::any> on_press_;
  std::optional<std::any> on_release_;
  std::optional<std::any> on_double_click_;
  std::optional<std::any> on_right_press_;
  std::optional<std::any> on_enter_;
  std::optional<std::any> on_exit_;
  std::function<std::any(Point)> on_move_;
  std::optional<Interaction> interaction_;
};

inline MouseArea mouse_area(Element content) { return MouseArea{std::move(content)}; }

// What a scrollable reports on every change of its offset: the offset per axis, as it was set (absolute in layout
// units, or relative: a fraction of the scrollable range), and the visible and content bounds.
struct Viewport {
  struct Offset {
    enum class Kind : std::uint8_t { Absolute, Relative };
    Kind kind = Kind::Absolute;
    float value = 0;
    // In layout units, for a content `content` long shown `visible` long: min(a, max(range, 0)) for an absolute
    // offset a, max(r × range, 0) for a relative one r, where range = content − visible.
    float absolute(float content, float visible) const;
    friend bool operator==(Offset, Offset) = default;
  };
  Offset x;
  Offset y;
  Rectangle bounds;
  Rectangle content_bounds;

  Vector absolute_offset() const {
    return {x.absolute(content_bounds.width, bounds.width), y.absolute(content_bounds.height, bounds.height)};
  }
  friend bool operator==(const Viewport&, const Viewport&) = default;
};

// Shows part of its content and scrolls along one axis: by the wheel (pixels as given, lines × 60; a wheel along
// the other axis scrolls it when its own axis gives nothing), by dragging the scroller, or by the scroll_to and
// snap_to operations addressed to its id. The offset is kept in the widget tree by position, so a view that gives
// it a new id each frame keeps it. The scrollbar is drawn over the content and only while the content overflows.
// The wheel is captured only when it moved the offset, so an inner list at its end lets the page scroll.
class ScrollArea final : public Widget {
 public:
  enum class Direction : std::uint8_t { Vertical, Horizontal };
  struct Scrollbar {
    float width = 10;           // the rail's thickness
    float margin = 0;           // room on both sides of the rail
    float scroller_width = 10;  // the scroller's thickness
  };
  using StyleFn = std::function<ScrollableStyle(const Theme&, ScrollableStatus)>;

  static constexpr float line_height = 60;  // what one wheel line scrolls

  explicit ScrollArea(Element content);

  ScrollArea&& id(Id value) && { id_ = std::move(value); return std::move(*this); }
  ScrollArea&& direction(Direction value) && { direction_ = value; return std::move(*this); }
  ScrollArea&& scrollbar(Scrollbar value) && { scrollbar_ = value; return std::move(*this); }
  ScrollArea&& width(Length value) && { width_ = value; return std::move(*this); }
  ScrollArea&& height(Length value) && { height_ = value; return std::move(*this); }
  ScrollArea&& style(StyleFn value) && { style_ = std::move(value); return std::move(*this); }
  // Follow the end of the content: an area at its end (as it starts, and whenever the wheel or the scroller brings it
  // there) stays at the end as the content grows; scrolled back from the end it stays where it was put.
  ScrollArea&& follows_end(bool value) && { follows_end_ = value; return std::move(*this); }
  // `f` turns the viewport into a message, published on every change of the offset.
  template <class F>
  ScrollArea&& on_scroll(F f) && {
    on_scroll_ = [f = std::move(f)](const Viewport& v) { return std::any{f(v)}; };
    return std::move(*this);
  }

  Lengths size() const override { return {width_, height_}; }
  Node layout(Tree& tree, Renderer& renderer, const Limits& limits) override;
  void draw(const Tree& tree, Renderer& renderer, const Theme& theme, const Style& style, const Layout& layout,
            Cursor cursor, const Rectangle& viewport) const override;
  Tag tag() const override;
  State state() const override;
  std::vector<Tree> children() const override;
  void diff(Tree& tree) override;
  void operate(Tree& tree, const Layout& layout, Renderer& renderer, Operation& operation) override;
  void update(Tree& tree, const Event& event, const Layout& layout, Cursor cursor, Renderer& renderer,
              Clipboard& clipboard, Shell& shell, const Rectangle& viewport) override;
  Interaction mouse_interaction(const Tree& tree, const Layout& layout, Cursor cursor, const Rectangle& viewport,
                                Renderer& renderer) const override;
  std::unique_ptr<Overlay> overlay(Tree& tree, const Layout& layout, Renderer& renderer, const Rectangle& viewport,
                                   Vector translation) override;

 private:
  struct Geometry;
  Geometry geometry(const Tree& tree, const Layout& layout) const;
  Element content_;
  std::optional<Id> id_;
  Direction direction_ = Direction::Vertical;
  Scrollbar scrollbar_;
  Length width_;
  Length height_;
  StyleFn style_;
  bool follows_end_ = false;
  std::function<std::any(const Viewport&)> on_scroll_;
};

inline ScrollArea scrollable(Element content) { return ScrollArea{std::move(content)}; }

}  // namespace toolkit
