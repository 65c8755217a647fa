#pragma once
// The feedback hub's start at launch: the product key, the build's ingest key, the account's token and
// success tracking, set through `LaunchNeighbours::feedbackStart`, which launch step 3 calls and which
// then starts the failure and journey records; the screenshot offer's activation, which launch step 4
// calls through `LaunchNeighbours::feedbackReporterActivate`; and the take's and sign-in's calls into
// those records.
namespace murmelo {
void installFeedbackStart();
}
