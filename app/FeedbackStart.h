#pragma once
// The feedback hub's start at launch: the product key, the build's ingest key, the account's token and
// success tracking, set through `LaunchNeighbours::feedbackStart`, which launch step 3 calls.
namespace murmelo {
void installFeedbackStart();
}
