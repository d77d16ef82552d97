#pragma once

// The two module functions that are each the whole job of a background process. Their
// parameters come from sys.argv; the work itself is native (daemons/).

int start_lumeno_daemon();
int start_telemetry_daemon();
