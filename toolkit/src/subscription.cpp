/*
 * Builds lists of subscription recipes and lets running ones post messages. Batching joins the
 * lists; mapping changes each recipe's identity as well as its mapper. An emitter posts to its
 * channel's inbox, and drops messages once the channel is stopped or ended.
 */
#include "toolkit/subscription.hpp"

#include <cstdio>
#include <cstdlib>

#include "channel.hpp"

namespace toolkit {

void Emitter::send_any(std::any message) const {
  if (channel_->stopped.load() || channel_->ended.load()) return;
  channel_->inbox->post(std::move(message), channel_->mapper);
}

void Emitter::end() const { channel_->ended.store(true); }

bool Emitter::is_stopped() const { return channel_->stopped.load(); }

std::uint64_t Subscription::mix(std::uint64_t a, std::uint64_t b) {
  // boost::hash_combine's mixing, widened to 64 bits.
  return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 12) + (a >> 4));
}

Subscription Subscription::batch(std::vector<Subscription> subscriptions) {
  Subscription all;
  for (auto& s : subscriptions) {
    for (auto& r : s.recipes_) all.recipes_.push_back(std::move(r));
  }
  return all;
}

Subscription Subscription::every(std::chrono::nanoseconds period) {
  if (period.count() <= 0) {
    std::fprintf(stderr, "toolkit: a timer needs a period greater than zero\n");
    std::abort();
  }
  return Subscription{Recipe{SubscriptionIdentity{1, static_cast<std::uint64_t>(period.count())}, Timer{period}, {}}};
}

Subscription Subscription::map_any(std::uint64_t mapping_identity, Mapper f) && {
  for (auto& r : recipes_) {
    // Two timers of one period start with equal identities; mixing in the mapping is what tells
    // them apart when they are mapped differently.
    r.identity.hash = mix(mapping_identity, r.identity.hash);
    if (r.mapper) {
      // The earlier mapper runs first, and `f` receives its result.
      r.mapper = [inner = std::move(r.mapper), f](std::any m) { return f(inner(std::move(m))); };
    } else {
      r.mapper = f;
    }
  }
  return std::move(*this);
}

}  // namespace toolkit
