#!/usr/bin/env bash
# Builds build/tsan (ThreadSanitizer; only the program and the test programs named below) and runs
# the tests in which the program's threads share state: the aircraft table and the statistics
# with their readers, the database worker, the whole-table replies, the weather store and its
# table server, the end-to-end tests whose web clients, database worker and weather table run
# beside the feed, and the host name look-ups, whose threads hand their answers to the main
# thread (on their own and in the program's connectors). A data race, a lock-order inversion or
# any other report of the sanitizer, in a test program or in the program an end-to-end test runs,
# fails the test.
#   scripts/tsan.sh [ctest argument...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
targets=(vantrel vantrel_tests_tracking vantrel_tests_stats vantrel_tests_store vantrel_tests_web
         vantrel_tests_weather vantrel_tests_e2e vantrel_tests_core)
suites=(AircraftTableTest StatsTest AirInfoTest WholeTableRepliesTest MeteoStoreTest QuorvexServerTest
        JsonApiTest JsonApiSettingsTest FlightLogTest WeatherTableTest WebServicesTest AircraftFloodTest
        ProxyTest BackgroundResolverTest ConnectorTest)
pattern="^($(IFS='|'; echo "${suites[*]}"))\\."

"$top/scripts/build.sh" tsan "${targets[@]}"
# A report ends the process that made it with status 66: a test program's test fails at once, and
# the harness fails an end-to-end test on a report in the program's output.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}
cd "$top/build/tsan"
ctest --output-on-failure -j "$(nproc)" -R "$pattern" "$@"
