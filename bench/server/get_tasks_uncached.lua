-- POST /web/getTasks with a page size drawn from 901 values. On the
-- 100,000-task database each of them answers the same 100 rows, but the
-- service keeps only a few replies per user, so nearly every request runs
-- the query: the figure of lists asked for the first time after a change.
math.randomseed(os.time())
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = os.getenv("LUMENO_TOKEN")
request = function()
  local body = string.format('{"status":"1","pageNum":1,"pageSize":%d}', math.random(100, 1000))
  return wrk.format("POST", nil, nil, body)
end
dofile(os.getenv("BENCH_DIR") .. "/report.lua")
