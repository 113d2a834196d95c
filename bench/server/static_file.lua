-- GET of the same reply bytes from nginx.
wrk.method = "GET"
dofile(os.getenv("BENCH_DIR") .. "/report.lua")
