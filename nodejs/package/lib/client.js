module.exports={createClient(){}}
