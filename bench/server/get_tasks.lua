-- POST /web/getTasks: the first page of 100 open tasks of the signed-in user.
wrk.method = "POST"
wrk.body = '{"status":"1","pageNum":1,"pageSize":100}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = os.getenv("LUMENO_TOKEN")
dofile(os.getenv("BENCH_DIR") .. "/report.lua")
