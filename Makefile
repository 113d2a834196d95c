# Lumeno: `make run` starts the program, `make test` runs every test after
# `make check` (formatting, types, lint). Each installs what is missing first
# (Debian packages, the pinned Node.js, npm packages).

RELEASE_DIR := build/release
TEST_DIR    := build/test
CMAKE_FLAGS ?=

# Every recipe runs the Node.js and npm that `make deps` pins into build/node
# (scripts/node-bootstrap.sh), never a Node.js of the system.
export PATH := $(CURDIR)/build/node/bin:$(PATH)

FRONTEND_SOURCES := $(shell find frontend/src frontend/public -type f 2>/dev/null) \
                    frontend/index.html frontend/vite.config.ts frontend/package-lock.json

.PHONY: all deps frontend build build-test run test check format clean package release

all: build

deps:
	@./scripts/deps.sh

frontend/dist/index.html: $(FRONTEND_SOURCES) | deps
	cd frontend && npx vite build
	@touch $@

frontend: deps frontend/dist/index.html

$(RELEASE_DIR)/build.ninja:
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMENO_BUILD_TESTS=OFF $(CMAKE_FLAGS)

$(TEST_DIR)/build.ninja:
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMENO_SANITIZE=ON -DLUMENO_WERROR=ON $(CMAKE_FLAGS)

build: frontend $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR)
	@ln -sfn $(RELEASE_DIR)/compile_commands.json compile_commands.json

build-test: frontend $(TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR)
	@ln -sfn $(TEST_DIR)/compile_commands.json compile_commands.json

run: build
	./scripts/run.sh

test: check build-test
	./scripts/test.sh

# clang-tidy reads the compile database of the test build. Clang is not the
# compiler of that build: it leaves out the build's warnings (GCC's, and
# -Werror) so that only the check speaks, and it is told that Boost.Asio may
# use the standard coroutines, which Boost detects for GCC alone.
TIDY_ARGS := -extra-arg=-Wno-everything -extra-arg=-DBOOST_ASIO_HAS_CO_AWAIT=1 \
             -extra-arg=-DBOOST_ASIO_HAS_STD_COROUTINE=1

# Fails on the first finding: C++ formatting (clang-format, nothing changed),
# the layers of the C++ programs (scripts/check-layers.py), the web
# application's types (vue-tsc) and lint (ESLint with the Vue plugin), the
# end-to-end tests' types and lint, and last, as the slowest, C++ naming
# (clang-tidy with .clang-tidy over every .cpp file; it configures the test
# build when there is none, without building it).
check: deps $(TEST_DIR)/build.ninja
	git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run -Werror
	./scripts/check-layers.py
	cd frontend && npx vue-tsc --noEmit -p tsconfig.json
	cd frontend && npx eslint --max-warnings 0 .
	cd e2e && npx tsc --noEmit -p tsconfig.json
	cd e2e && ../frontend/node_modules/.bin/eslint --max-warnings 0 .
	@ninja -C $(TEST_DIR) build.ninja > /dev/null
	@echo "clang-tidy: naming of $$(git ls-files '*.cpp' | wc -l) files (log: $(TEST_DIR)/clang-tidy.log)"
	@run-clang-tidy -j$$(nproc) -p $(TEST_DIR) -quiet $(TIDY_ARGS) $$(git ls-files '*.cpp') \
	  > $(TEST_DIR)/clang-tidy.log 2>&1 || \
	  { sed 's/\x1b\[[0-9;]*m//g' $(TEST_DIR)/clang-tidy.log | grep -v '^clang-tidy\|warnings\? generated' >&2; exit 1; }

# Debian packages of the program and the service, from the release build:
# build/packages/lumeno_<version>_amd64.deb and lumeno-server_<version>_amd64.deb.
package: build
	./scripts/package.sh $(RELEASE_DIR)

# A signed update for the self-updater, published into a releases folder of
# the task service: make release VERSION=1.2.3 LUMENO_RELEASE_KEY=/path/key.pem
# (the key lies outside the repository; see scripts/release.sh).
export LUMENO_RELEASE_KEY LUMENO_RELEASES_DIR
release: frontend
	@test -n "$(VERSION)" || { echo "make release: set VERSION, e.g. make release VERSION=1.2.3" >&2; exit 1; }
	./scripts/release.sh $(VERSION)

format:
	git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

clean:
	rm -rf build frontend/dist compile_commands.json
