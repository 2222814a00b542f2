module quorvel.test/recordplugin

go 1.26
