#pragma once

// One registrar per resource; each adds its paths to the service's router.

#include "http/api.h"

namespace lumeno::http {

void register_account_routes(Api& api);     // sign-in, registration, captcha, sign-in log, feedback
void register_task_routes(Api& api);        // tasks
void register_label_routes(Api& api);       // tags and categories
void register_focus_routes(Api& api);       // focus records and focus items
void register_okr_routes(Api& api);         // OKRs
void register_memo_routes(Api& api);        // memos
void register_statistics_routes(Api& api);  // counts, series and summaries
void register_export_routes(Api& api);      // spreadsheet export
void register_site_routes(Api& api);        // /, /healthz, update manifest, releases, pictures

}  // namespace lumeno::http
