#pragma once

#include "op_schema/sync_error.hpp"

namespace sync_lib::detail {

// The answer of every controller call that needs an open datasource and finds none.
inline op_schema::SyncError no_datasource() { return op_schema::SyncError::invalid_op("No datasource is open"); }

}  // namespace sync_lib::detail
