// Subscriptions: what the application wants to hear without asking (timers, events, streams). The program's
// `subscription` function only describes them; the toolkit compares the description with what runs by identity
// (README.md, "The loop"). Describe on the main thread; an Emitter may be used from any thread.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

#include "toolkit/event.hpp"
#include "toolkit/task.hpp"

namespace toolkit {

// The sending side of a running stream. Sends after the stream was stopped are dropped.
class Emitter {
 public:
  struct Channel;
  explicit Emitter(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  template <class M>
  void send(M message) const {
    send_any(std::any{std::move(message)});
  }
  void send_any(std::any message) const;
  // The stream ended by itself; it stays ended while its identity stays subscribed.
  void end() const;
  bool is_stopped() const;

 private:
  std::shared_ptr<Channel> channel_;
};

struct SubscriptionIdentity {
  std::uint64_t kind = 0;
  std::uint64_t hash = 0;
  friend bool operator==(SubscriptionIdentity, SubscriptionIdentity) = default;
};

class Subscription {
 public:
  using Mapper = Task::Mapper;
  using Filter = std::function<std::optional<std::any>(const Event&, Status, window::Id)>;
  // Starts the stream's producer; the returned function stops it (called on the main thread).
  using Builder = std::function<std::function<void()>(Emitter)>;

  struct Timer {
    std::chrono::nanoseconds period;
  };
  struct Listener {
    Filter filter;
  };
  struct Stream {
    Builder builder;
  };
  struct Recipe {
    SubscriptionIdentity identity;
    std::variant<Timer, Listener, Stream> kind;
    Mapper mapper;
  };

  Subscription() = default;
  static Subscription none() { return {}; }
  static Subscription batch(std::vector<Subscription> subscriptions);
  // Yields the current Instant every `period` (> 0); the first tick one period after it starts; missed ticks are
  // skipped. Identity: the period.
  static Subscription every(std::chrono::nanoseconds period);
  // Turns events into messages. Identity: the filter function. Redraw requests never reach it.
  template <class M>
  static Subscription listen_with(std::optional<M> (*filter)(const Event&, Status, window::Id)) {
    auto identity = SubscriptionIdentity{2, reinterpret_cast<std::uintptr_t>(filter)};
    return Subscription{Recipe{identity,
                               Listener{[filter](const Event& e, Status s, window::Id id) -> std::optional<std::any> {
                                 auto m = filter(e, s, id);
                                 if (!m) return std::nullopt;
                                 return std::any{std::move(*m)};
                               }},
                               {}}};
  }
  // A stream: identity is the builder's type together with `key` (the key data the stream depends on).
  template <class B>
  static Subscription run(B builder, std::uint64_t key = 0) {
    return run_with_identity(SubscriptionIdentity{3, mix(typeid(B).hash_code(), key)}, Builder{std::move(builder)});
  }
  static Subscription run_with_identity(SubscriptionIdentity identity, Builder builder) {
    return Subscription{Recipe{identity, Stream{std::move(builder)}, {}}};
  }

  // Map every entry's messages; the mapping's type is folded into the identities, so one stream mapped two ways
  // is two entries.
  template <class F>
  Subscription map(F f) && {
    using Arg = typename arg_of<decltype(&F::operator())>::type;
    return std::move(*this).map_any(typeid(F).hash_code(), [f = std::move(f)](std::any message) -> std::any {
      auto* inner = std::any_cast<Arg>(&message);
      if (inner == nullptr) Element::bad_message(typeid(Arg), message.type());
      return std::any{f(std::move(*inner))};
    });
  }
  Subscription map_any(std::uint64_t mapping_identity, Mapper f) &&;

  std::vector<Recipe>& recipes() { return recipes_; }
  static std::uint64_t mix(std::uint64_t a, std::uint64_t b);

 private:
  explicit Subscription(Recipe r) { recipes_.push_back(std::move(r)); }
  template <class T>
  struct arg_of;
  template <class C, class R, class A>
  struct arg_of<R (C::*)(A) const> {
    using type = std::remove_cvref_t<A>;
  };
  template <class C, class R, class A>
  struct arg_of<R (C::*)(A)> {
    using type = std::remove_cvref_t<A>;
  };
  std::vector<Recipe> recipes_;
};

}  // namespace toolkit
