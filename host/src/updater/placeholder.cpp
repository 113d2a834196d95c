namespace lumeno::updater {}
