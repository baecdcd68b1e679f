#pragma once
// Turns the server's answers into cloud errors, and database paths into request URLs. Shared by
// the database reads and the write queue; pure, any thread.

#include <string>
#include <vector>

#include "platform/cloud/CloudConfig.h"
#include "platform/cloud/CloudError.h"
#include "platform/http/HttpClient.h"

namespace platform {

// The error a database or storage answer stands for (NONE for 2xx).
CloudError AnswerError(const HttpResponse& response);

// True for failures worth retrying later: no answer, throttling, a server failure.
bool IsTransient(const HttpResponse& response);

// {cloudDatabaseUrl}/{percent-encoded keys}.json with the token (when not empty) and extra query.
std::string DatabaseUrl(const CloudConfig& config, const std::vector<std::string>& keys,
                        const std::string& idToken, const std::string& extraQuery = {});

// Splits "a/b/c" into keys (empty segments skipped); false with a reason for an invalid key or
// a path deeper than the database allows.
bool SplitDatabasePath(const std::string& path, std::vector<std::string>& keys, std::string& why);

}  // namespace platform
