/*
 * Checks the two text forms of the yjs errors, the readable message() and the structural debug(),
 * on a table of errors wrapped in one another.
 */
#include <editor_core/yjs/error.hpp>

#include <gtest/gtest.h>

#include <string>

namespace editor_core::yjs {
namespace {

// Each layer puts its own prefix before the text of the error inside. In "WebSocket error: Manager
// error: WebSocket error: reset by peer" the first prefix comes from YjsError, the second from
// ConnectionError and the third from ManagerError. A plain disconnect has a fixed text with no
// detail of its own.
TEST(YjsErrorTest, DisplayTextsNest) {
  struct Case {
    YjsError error;
    std::string display;
    std::string debug;
  };
  // The ydoc row holds quotes and a line break: message() passes them through as they are, while
  // debug() writes them escaped inside its quoted string.
  const Case cases[] = {
      {YjsError::websocket(ConnectionError::manager(ManagerError::disconnected())),
       "WebSocket error: Manager error: Connection disconnected", "WebSocket(Manager(Disconnected))"},
      {YjsError::websocket(ConnectionError::manager(ManagerError::socket("reset by peer"))),
       "WebSocket error: Manager error: WebSocket error: reset by peer", "WebSocket(Manager(Socket(\"reset by peer\")))"},
      {YjsError::websocket(ConnectionError::manager(ManagerError::tls("bad certificate"))),
       "WebSocket error: Manager error: TLS error: bad certificate", "WebSocket(Manager(Tls(\"bad certificate\")))"},
      {YjsError::websocket(ConnectionError::socket("closed")), "WebSocket error: WebSocket error: closed",
       "WebSocket(Socket(\"closed\"))"},
      {YjsError::websocket(ConnectionError::disconnected()), "WebSocket error: Connection disconnected",
       "WebSocket(Disconnected)"},
      {YjsError::websocket(ConnectionError::tls("expired")), "WebSocket error: TLS error: expired",
       "WebSocket(Tls(\"expired\"))"},
      {YjsError::conversion(SchemaError::unknown_node_type("mystery")), "Conversion error: Unknown node type: mystery",
       "Conversion(UnknownNodeType(\"mystery\"))"},
      {YjsError::conversion(SchemaError::schema_validation("bad doc")),
       "Conversion error: Schema validation failed: bad doc", "Conversion(SchemaValidation(\"bad doc\"))"},
      {YjsError::conversion(SchemaError::invalid_attribute("level")), "Conversion error: Invalid attribute value: level",
       "Conversion(InvalidAttribute(\"level\"))"},
      {YjsError::ydoc("Failed to read update: \"eof\"\n"), "YDoc error: Failed to read update: \"eof\"\n",
       "YDoc(\"Failed to read update: \\\"eof\\\"\\n\")"},
      {YjsError::transaction("busy"), "Transaction error: busy", "Transaction(\"busy\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

}  // namespace
}  // namespace editor_core::yjs
