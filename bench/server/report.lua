-- One machine-readable line: requests/s, p99 in ms, failed requests, bytes per reply.
done = function(summary, latency, requests)
  local seconds = summary.duration / 1e6
  local failed = summary.errors.status + summary.errors.connect + summary.errors.read +
                 summary.errors.write + summary.errors.timeout
  local per_reply = 0
  if summary.requests > 0 then per_reply = summary.bytes / summary.requests end
  io.write(string.format("RESULT %.0f %.2f %d %.0f\n", summary.requests / seconds,
                         latency:percentile(99) / 1000, failed, per_reply))
end
