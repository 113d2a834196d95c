namespace lumeno::platform {}
