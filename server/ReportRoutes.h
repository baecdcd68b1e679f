#pragma once
// What the clinicians' portal draws on the server with the report code orvel-report uses:
//   GET /report/v1/sessions/<owner>/<group>/<session id>.svg   the session's plot
//   GET /report/v1/sessions/<owner>/<group>/<session id>.json  the session's analysis figures
//   GET /report/v1/prescriptions/<client>/<key>.pdf[?asOf=YYYY-MM-DD]  the progress report
//   GET /report/v1/clinicians/<uid>/clients.json  the client list: names and last play
// with "Authorization: Bearer <ID token>". Every database path and storage object they read is
// read as the caller, through the same access rules as the REST API, so these routes can show
// nothing the caller could not read themselves. At most two progress reports are drawn at once.

#include "ServerContext.h"

#include "Http.h"

namespace orvelcloud {

void RegisterReportRoutes(Router& server, ServerContext& context);

}  // namespace orvelcloud
