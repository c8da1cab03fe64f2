// Wraps a content and records its laid-out height under a key in a height map shared with its owner, every time
// the content is laid out; changes below half a unit leave the map as it was. The editor keeps the heights of its
// blocks this way, filled by the toolkit's layout pass.
//
// `BlockHeights` is shared by reference count on the interface thread and never touched from another. Reading and
// writing go through checked borrows: any number of readers or one writer at a time. The owner may read between
// layout passes but must not hold a borrow while the toolkit lays out: an overlapping borrow is a programming
// error and stops the program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "toolkit/widget.hpp"

namespace ui_extensions::measured_block {

class BlockHeights {
 public:
  using Map = std::unordered_map<std::uint64_t, float>;

  // A read borrow: the map cannot be written while it lives.
  class Ref {
   public:
    explicit Ref(const BlockHeights& owner);
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref();
    const Map& operator*() const { return owner_.map_; }
    const Map* operator->() const { return &owner_.map_; }

   private:
    const BlockHeights& owner_;
  };

  // The exclusive borrow: nothing else may borrow the map while it lives.
  class RefMut {
   public:
    explicit RefMut(BlockHeights& owner);
    RefMut(const RefMut&) = delete;
    RefMut& operator=(const RefMut&) = delete;
    ~RefMut();
    Map& operator*() const { return owner_.map_; }
    Map* operator->() const { return &owner_.map_; }

   private:
    BlockHeights& owner_;
  };

  Ref borrow() const { return Ref{*this}; }
  RefMut borrow_mut() { return RefMut{*this}; }
  // The height recorded for `key`, if any (a short read borrow).
  std::optional<float> height(std::uint64_t key) const;

 private:
  Map map_;
  // Readers count up; the writer is -1.
  mutable int borrows_ = 0;
};

using SharedBlockHeights = std::shared_ptr<BlockHeights>;

inline SharedBlockHeights make_block_heights() { return std::make_shared<BlockHeights>(); }

class MeasuredBlock final : public toolkit::Widget {
 public:
  MeasuredBlock(toolkit::Element content, SharedBlockHeights heights, std::uint64_t key)
      : content_(std::move(content)), heights_(std::move(heights)), key_(key) {}

  toolkit::Lengths size() const override { return content_.widget().size(); }
  toolkit::Lengths size_hint() const override { return content_.widget().size_hint(); }
  toolkit::Node layout(toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Limits& limits) override;
  void draw(const toolkit::Tree& tree, toolkit::Renderer& renderer, const toolkit::Theme& theme,
            const toolkit::Style& style, const toolkit::Layout& layout, toolkit::Cursor cursor,
            const toolkit::Rectangle& viewport) const override;
  std::vector<toolkit::Tree> children() const override;
  void diff(toolkit::Tree& tree) override;
  void operate(toolkit::Tree& tree, const toolkit::Layout& layout, toolkit::Renderer& renderer,
               toolkit::Operation& operation) override;
  void update(toolkit::Tree& tree, const toolkit::Event& event, const toolkit::Layout& layout, toolkit::Cursor cursor,
              toolkit::Renderer& renderer, toolkit::Clipboard& clipboard, toolkit::Shell& shell,
              const toolkit::Rectangle& viewport) override;
  toolkit::Interaction mouse_interaction(const toolkit::Tree& tree, const toolkit::Layout& layout,
                                         toolkit::Cursor cursor, const toolkit::Rectangle& viewport,
                                         toolkit::Renderer& renderer) const override;
  std::unique_ptr<toolkit::Overlay> overlay(toolkit::Tree& tree, const toolkit::Layout& layout,
                                            toolkit::Renderer& renderer, const toolkit::Rectangle& viewport,
                                            toolkit::Vector translation) override;

 private:
  toolkit::Element content_;
  SharedBlockHeights heights_;
  std::uint64_t key_;
};

inline MeasuredBlock measured_block(toolkit::Element content, SharedBlockHeights heights, std::uint64_t key) {
  return MeasuredBlock{std::move(content), std::move(heights), key};
}

}  // namespace ui_extensions::measured_block
