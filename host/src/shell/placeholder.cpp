namespace lumeno::shell {}
