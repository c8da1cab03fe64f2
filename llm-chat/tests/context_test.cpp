#include <llm_chat/context.hpp>

#include <gtest/gtest.h>

namespace llm_chat::context {
namespace {

// A message whose own cost is exactly `cost` (content of 4 × (cost − 4) bytes).
ChatMessage costing(MessageRole role, std::uint32_t cost, std::string tag = {}) {
  std::string content = tag;
  content.resize(4 * (cost - 4), '.');
  return {role, content, {}, std::nullopt};
}

std::vector<std::string> tags(const std::vector<ChatMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.content.substr(0, m.content.find('.')));
  return out;
}

TEST(EstimateTokensTest, CountsQuarterBytesRoundedUpAndFixedOverheads) {
  const std::vector<ChatMessage> messages{
      {MessageRole::User, "hello", {}, std::nullopt},                                                  // 2 + 4
      {MessageRole::Assistant, "", {{"id-not-counted", "read", {{"document_id", "#3"}}}}, "ignored"},  // 0 + 4 + 1 + 5
  };
  const std::vector<ToolSpec> tools{{"search", "Find things", {{"query", "not counted", std::nullopt, true, ParamType::String}}, false}};
  // Tools: 2 + 3 + (2 + 8).
  EXPECT_EQ(estimate_tokens(messages, tools), 6u + 10u + 15u);
  EXPECT_EQ(estimate_tokens({}, {}), 0u);
  EXPECT_EQ(EngineConfig().budget(), 102400u);
}

TEST(FitToBudgetTest, KeepsThePinnedMessagesAndWhatFitsNewestFirst) {
  const EngineConfig config;
  // Over the window: the turn fails.
  const std::vector<ChatMessage> too_long{costing(MessageRole::System, 65000, "s"), costing(MessageRole::User, 65000, "u")};
  EXPECT_EQ(fit_to_budget(too_long, {}, config),
            std::unexpected(std::string("context error: system prompt and most recent user message (130000 estimated "
                                        "tokens) exceed the context budget (128000)")));

  // Pinned 100000; older messages of 500, 1000 and 3000, the 3000 newest: it is skipped.
  const std::vector<ChatMessage> skipping{costing(MessageRole::System, 50000, "s"), costing(MessageRole::User, 500, "a"),
                                          costing(MessageRole::Assistant, 1000, "b"), costing(MessageRole::User, 3000, "c"),
                                          costing(MessageRole::User, 50000, "u")};
  EXPECT_EQ(tags(*fit_to_budget(skipping, {}, config)), (std::vector<std::string>{"s", "a", "b", "u"}));

  // Pinned 110000: above the budget, within the window: only the pinned messages go.
  const std::vector<ChatMessage> pinned_only{costing(MessageRole::System, 55000, "s"), costing(MessageRole::User, 10, "a"),
                                             costing(MessageRole::User, 55000, "u")};
  EXPECT_EQ(tags(*fit_to_budget(pinned_only, {}, config)), (std::vector<std::string>{"s", "u"}));

  // Within the budget: everything, the tools counted too.
  const std::vector<ChatMessage> small{costing(MessageRole::User, 10, "a"), costing(MessageRole::Assistant, 10, "b")};
  EXPECT_EQ(tags(*fit_to_budget(small, {}, config)), (std::vector<std::string>{"a", "b"}));
}

TEST(FitToBudgetTest, NeverSplitsACallFromItsResults) {
  const EngineConfig config;
  auto call = [](std::string id, std::uint32_t cost) {
    ChatMessage message = costing(MessageRole::Assistant, cost, "call-" + id);
    // Name "t" (1) and arguments "{}" (1) add 2.
    message.content.resize(message.content.size() - 8, '.');
    message.tool_calls.push_back({id, "t", nlohmann::json::object()});
    return message;
  };
  auto result = [](std::string id, std::uint32_t cost) {
    ChatMessage message = costing(MessageRole::Tool, cost, "result-" + id);
    message.tool_call_id = id;
    return message;
  };
  // Pinned 101400: 1000 left. Newest first: the text (300) fits; the call with its result
  // (600 + 600) does not, though either alone would; the old user message (200) fits.
  const std::vector<ChatMessage> split{costing(MessageRole::System, 50000, "s"), costing(MessageRole::User, 200, "old"),
                                       call("1", 600), result("1", 600), costing(MessageRole::Assistant, 300, "text"),
                                       costing(MessageRole::User, 51400, "u")};
  EXPECT_EQ(estimate_tokens(std::span(split).subspan(2, 1), {}), 600u);
  EXPECT_EQ(tags(*fit_to_budget(split, {}, config)), (std::vector<std::string>{"s", "old", "text", "u"}));

  // With room for both, they stay together; a second call's two results go with it.
  const std::vector<ChatMessage> together{costing(MessageRole::System, 50000, "s"), call("1", 300), result("1", 300),
                                          [&] {
                                            auto two = call("2", 100);
                                            two.tool_calls.push_back({"3", "t", nlohmann::json::object()});
                                            return two;
                                          }(),
                                          result("2", 100), result("3", 100), costing(MessageRole::User, 51400, "u")};
  EXPECT_EQ(tags(*fit_to_budget(together, {}, config)),
            (std::vector<std::string>{"s", "call-1", "result-1", "call-2", "result-2", "result-3", "u"}));
}

}  // namespace
}  // namespace llm_chat::context
