# Lumeno: `make run` starts the program, `make test` runs every test.
# Both install what is missing first (Debian packages, npm packages).

RELEASE_DIR := build/release
TEST_DIR    := build/test
CMAKE_FLAGS ?=

FRONTEND_SOURCES := $(shell find frontend/src frontend/public -type f 2>/dev/null) \
                    frontend/index.html frontend/vite.config.ts frontend/package-lock.json

.PHONY: all deps frontend build build-test run test format clean

all: build

deps:
	@./scripts/deps.sh

frontend/dist/index.html: $(FRONTEND_SOURCES)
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

test: build-test
	./scripts/test.sh

format:
	git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i

clean:
	rm -rf build frontend/dist compile_commands.json
