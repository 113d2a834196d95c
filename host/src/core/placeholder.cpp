namespace lumeno {}
